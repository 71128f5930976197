// The Siemens 32-bit floating-point format, computed from its definition.
#pragma once
#include <cstdint>

namespace cifsim {

uint32_t FloatToSiemens(float value);
float SiemensToFloat(uint32_t pattern);

}  // namespace cifsim
