// The per-instance initialization file "RARUR%02d.INT".
#pragma once
#include "host_records.h"

void ReadInitFile(CallRecord* call);
int IsProtocolChar(char c);
int IsFormatChar(char c);
