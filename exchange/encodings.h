// When the value encodings of codec/ apply: by the instance's settings and the gate's CR.
#pragma once
#include <cstdint>
#include "instance_area.h"

bool SwapApplies(const InstanceArea* area, uint8_t cr);
bool SiemensApplies(const InstanceArea* area, uint8_t cr, int32_t memtype);
