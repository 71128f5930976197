// The per-instance initialization file "RARUR%02d.INT".
#pragma once
#include <cstdint>
#include "instance_area.h"

void ReadInitFile(InstanceArea* area, int32_t instance);
int IsProtocolChar(char c);
int IsFormatChar(char c);
