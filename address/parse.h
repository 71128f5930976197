// The gate address parser.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

ResultCode Parse(CallRecord* call);
