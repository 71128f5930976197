// The gate address parser.
#pragma once
#include <cstdint>
#include "host_records.h"

int32_t Parse(CallRecord* call);
