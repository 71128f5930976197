// Functions 3 and 4: single and block gate checks.
#pragma once
#include <cstdint>
#include "host_records.h"

int32_t SingleParse(CallRecord* call);
int32_t BlockParse(CallRecord* call);
