// Lookup of a station's variable by its name.
#pragma once
#include <cstdint>
#include "codes.h"
#include "instance_area.h"

constexpr int objectDescriptionSize = 236;

ResultCode GetObjectByName(InstanceArea* area, uint8_t cr, const char* name,
                        uint8_t description[objectDescriptionSize]);
