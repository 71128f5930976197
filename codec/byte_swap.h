// Byte order of 16- and 32-bit values: stations that send the most significant byte first.
#pragma once
#include <cstdint>

uint16_t SwapShort(uint16_t w);
// The four bytes at p read most significant first.
uint32_t SwapLong(const uint8_t* p);
