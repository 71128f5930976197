// Values in the message data stand in the station's byte order; these move them between
// that order and the host's, swapping where the CR or the instance asks for it. Inline, as
// the single and block paths run them once a value.
#pragma once
#include <cstdint>
#include "codec/byte_swap.h"
#include "codec/unaligned.h"

inline uint16_t TakeStation16(const uint8_t* data, uint32_t offset, bool swap) {
    uint16_t value = Load16(data, offset);
    return swap ? SwapShort(value) : value;
}

inline void PutStation16(uint8_t* data, uint32_t offset, uint16_t value, bool swap) {
    Store16(data, offset, swap ? SwapShort(value) : value);
}

inline uint32_t TakeStation32(const uint8_t* data, uint32_t offset, bool swap) {
    return swap ? SwapLong(data + offset) : Load32(data, offset);
}

inline void PutStation32(uint8_t* data, uint32_t offset, uint32_t value, bool swap) {
    Store32(data, offset, swap ? __builtin_bswap32(value) : value);
}
