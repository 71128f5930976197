// Byte memory without any alignment (the host's value buffers, the message data): 16- and
// 32-bit values are moved with memcpy, in the host's order.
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
