// The host's value buffers and the message data: byte memory without any alignment, so
// 16- and 32-bit slots are moved with the unaligned helpers. Host slots are little-endian.
#pragma once
#include <cstdint>
#include "codec/unaligned.h"

// Word 0 and word 1 of a single gate's four-byte buffer.
constexpr uint32_t word0Offset = 0;
constexpr uint32_t word1Offset = 2;
