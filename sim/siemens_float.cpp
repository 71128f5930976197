// The Siemens 32-bit float: value = (m / 2^23) * 2^e, with an 8-bit two's complement exponent in
// bits 31-24 and a 24-bit two's complement mantissa in bits 23-0. Computed here from that
// definition with floating-point arithmetic, independently of the driver's integer conversion.
#include <cmath>
#include "sim/siemens_float.h"

namespace cifsim {

uint32_t FloatToSiemens(float value) {
    if (value == 0.0f || !std::isfinite(value)) return 0x80000000u;  // zero: mantissa 0, exponent -128
    int exponent = 0;
    double fraction = std::frexp(static_cast<double>(value), &exponent);  // 0.5 <= |fraction| < 1
    // Beyond the format's range: the largest magnitude of the value's sign, or zero when too small.
    if (exponent > 127) return value > 0 ? 0x7F7FFFFFu : 0x7F800000u;
    if (exponent < -128) return 0x80000000u;
    long mantissa = static_cast<long>(std::trunc(fraction * 8388608.0));  // times 2^23
    uint32_t m = static_cast<uint32_t>(mantissa) & 0xFFFFFFu;
    uint32_t e = static_cast<uint32_t>(exponent) & 0xFFu;
    return (e << 24) | m;
}

float SiemensToFloat(uint32_t pattern) {
    int exponent = static_cast<int8_t>(static_cast<uint8_t>(pattern >> 24));
    int32_t mantissa = static_cast<int32_t>(pattern & 0xFFFFFFu);
    if (mantissa & 0x800000) mantissa -= 0x1000000;
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa) / 8388608.0, exponent));
}

}  // namespace cifsim
