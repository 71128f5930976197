// Byte order of 16- and 32-bit values: stations that send the most significant byte first.
// Inline: the block loops call them once a value.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t SwapShort(uint16_t w) {
    return static_cast<uint16_t>((w << 8) | (w >> 8));
}

// The four bytes at p read most significant first.
inline uint32_t SwapLong(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}
