/*
 * Reads and writes 16- and 32-bit values at a byte offset of a buffer, reversing their bytes when
 * swap is set.
 */
#include "exchange/station_order.h"
#include "codec/byte_swap.h"
#include "codec/unaligned.h"

uint16_t TakeStation16(const uint8_t* data, uint32_t offset, bool swap) {
    uint16_t value = Load16(data, offset);
    return swap ? SwapShort(value) : value;
}

void PutStation16(uint8_t* data, uint32_t offset, uint16_t value, bool swap) {
    Store16(data, offset, swap ? SwapShort(value) : value);
}

uint32_t TakeStation32(const uint8_t* data, uint32_t offset, bool swap) {
    return swap ? SwapLong(data + offset) : Load32(data, offset);
}

void PutStation32(uint8_t* data, uint32_t offset, uint32_t value, bool swap) {
    Store32(data, offset, value);
    // SwapLong takes its value from memory, so the plain store has to come first.
    if (swap) Store32(data, offset, SwapLong(data + offset));
}
