// Functions 5 and 7: single gate read and write.
#pragma once
#include <cstdint>
#include "host_records.h"

int32_t SingleRead(CallRecord* call);
int32_t SingleWrite(CallRecord* call);
