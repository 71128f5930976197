// Lookup of a station's variable by its name.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

constexpr int objectDescriptionSize = 236;

ResultCode GetObjectByName(CallRecord* call, uint8_t cr, const char* name,
                        uint8_t description[objectDescriptionSize]);
