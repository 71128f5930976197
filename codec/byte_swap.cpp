/*
 * Reverses byte order by shifts; SwapLong reads single bytes, needing no alignment.
 */
#include "codec/byte_swap.h"

uint16_t SwapShort(uint16_t w) {
    return static_cast<uint16_t>((w << 8) | (w >> 8));
}

uint32_t SwapLong(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
