// Functions 6 and 10: block read and write.
#pragma once
#include <cstdint>
#include "host_records.h"

int32_t BlockRead(CallRecord* call);
int32_t BlockWrite(CallRecord* call);
