// The host's value buffers and the message data: byte memory without any alignment, so
// 16- and 32-bit slots are moved with memcpy. Host slots are little-endian like the host.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t Load16(const void* base, uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

inline void Store16(void* base, uint32_t offset, uint16_t v) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

inline uint32_t Load32(const void* base, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

inline void Store32(void* base, uint32_t offset, uint32_t v) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

// Word 0 and word 1 of a single gate's four-byte buffer.
constexpr uint32_t word0Offset = 0;
constexpr uint32_t word1Offset = 2;

// Offset of the first value byte in request and reply data.
constexpr uint32_t valueDataOffset = 8;
