// Bytes of one element in a message and width of the host's value, by memtype.
#pragma once
#include <cstdint>

// 0 for an unknown memtype.
uint8_t BytesPerType(int32_t memtype);
uint8_t BitsPerType(int32_t memtype);
