// Functions 3 and 4: single and block gate checks.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

ResultCode SingleParse(CallRecord* call);
ResultCode BlockParse(CallRecord* call);
