// The Siemens 32-bit floating-point format and IEEE single precision, as bit patterns.
#pragma once
#include <cstdint>

uint32_t SiemensToIeee(uint32_t a);
uint32_t IeeeToSiemens(uint32_t a);
