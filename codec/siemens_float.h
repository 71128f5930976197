// The Siemens 32-bit floating-point format and IEEE single precision, as bit patterns.
#pragma once
#include <cstdint>

// Value = (m / 2^23) * 2^e with m a 24-bit two's complement fraction. The mantissa is
// normalized here rather than assuming bit 22 is its leading one, so unnormalized patterns
// keep their value; the exponents -126 to -128 fall below the IEEE normal range and give the
// subnormal (or zero) nearest toward zero instead of wrapping to the top of the range.
// Inline, as the block loops run it once a value.
inline uint32_t SiemensToIeee(uint32_t a) {
    uint32_t m = a & 0xFFFFFFu;
    if (m == 0) return 0;
    uint32_t sign = (a >> 23) & 1u;
    uint32_t magnitude = (m ^ (0xFFFFFFu & (0u - sign))) + sign;   // 1 .. 0x800000
    int32_t e = static_cast<int8_t>(static_cast<uint8_t>(a >> 24));
    int32_t width = 32 - __builtin_clz(magnitude);                 // 1 .. 24
    int32_t field = e + width + 103;                               // at most 254
    uint32_t bits;
    if (field > 0) {
        bits = (static_cast<uint32_t>(field) << 23) | ((magnitude << (24 - width)) & 0x7FFFFFu);
    } else {
        // Below 2^-126: magnitude * 2^(e+126) units of 2^-149, e + 126 between -2 and 22;
        // bits shifted out are dropped.
        int32_t shift = e + 126;
        bits = shift >= 0 ? magnitude << shift : magnitude >> -shift;
    }
    return (sign << 31) | bits;
}

// Exact for every IEEE value from 2^-126 up to below 2^127 (lowest fraction bit dropped,
// toward zero). Above that the Siemens exponent would wrap to -128 and turn the largest
// values into the smallest, so they are held at the largest Siemens value of their sign;
// a NaN has no Siemens form and becomes zero (0x80000000). The largest Siemens values:
// (1 - 2^-23) * 2^127 is 0x7F7FFFFF, -1.0 * 2^127 is 0x7F800000.
inline uint32_t IeeeToSiemens(uint32_t a) {
    if (a == 0) return 0x80000000u;
    uint32_t field = (a >> 23) & 0xFFu;
    uint32_t sign = a >> 31;
    uint32_t fraction = a & 0x7FFFFFu;
    if (field >= 254) {
        if (field == 255 && fraction != 0) return 0x80000000u;
        return sign ? 0x7F800000u : 0x7F7FFFFFu;
    }
    uint32_t e = (field - 126) & 0xFFu;
    uint32_t v = 0x400000u | (fraction >> 1);
    v = (v - sign) ^ (0xFFFFFFu & (0u - sign));   // 24-bit two's complement when negative
    return (e << 24) | v;
}
