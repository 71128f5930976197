// The conversions as the driver had them before its block paths, kept word for word as the
// reference that every path of codec/ must equal bit for bit.
#pragma once
#include <bit>
#include <cstdint>

inline uint32_t ReferenceSiemensToIeee(uint32_t a) {
    uint32_t m = a & 0xFFFFFFu;
    if (m == 0) return 0;
    uint32_t sign = (a >> 23) & 1u;
    uint32_t magnitude = (m ^ (0xFFFFFFu & (0u - sign))) + sign;
    int32_t e = static_cast<int8_t>(static_cast<uint8_t>(a >> 24));
    int32_t width = std::bit_width(magnitude);
    int32_t field = e + width + 103;
    uint32_t bits;
    if (field > 0) {
        bits = (static_cast<uint32_t>(field) << 23) | ((magnitude << (24 - width)) & 0x7FFFFFu);
    } else {
        int32_t shift = e + 126;
        bits = shift >= 0 ? magnitude << shift : magnitude >> -shift;
    }
    return (sign << 31) | bits;
}

inline uint32_t ReferenceIeeeToSiemens(uint32_t a) {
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
    v = (v - sign) ^ (0xFFFFFFu & (0u - sign));
    return (e << 24) | v;
}

inline uint32_t ReferenceSwapLong(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
