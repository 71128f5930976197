// How the driver reads and writes the counters' record (include/instance_shared.h) that
// processes of the instance and monitors share: whole 64-bit loads and stores, so that a reader
// in another process never sees half of an update.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include "instance_shared.h"

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free &&
                  std::atomic_ref<uint16_t>::is_always_lock_free,
              "the counters are read by other processes while they change");
static_assert(std::atomic_ref<uint64_t>::required_alignment == 8);

// One writer at a time (the holder of the instance mutex), so a load and a store suffice.
inline uint64_t LoadCounter(const uint64_t& field) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(field)).load(std::memory_order_relaxed);
}
inline void StoreCounter(uint64_t& field, uint64_t value) {
    std::atomic_ref<uint64_t>(field).store(value, std::memory_order_relaxed);
}

// On i686 an 8-byte atomic load and store go through the x87 unit, and a value added to in
// integer registers reaches it through two 4-byte stores to the stack that the 8-byte reload
// cannot take forwarded: a stall of some 15 cycles on every count. Adding in the x87 unit keeps
// the single 8-byte load and store (a reader still never sees half of it) without the round
// trip. The sum is rounded to the unit's precision, which the host process sets: exact below
// 2^53 at double or extended precision, far beyond any count, but a host that set single
// precision (as some graphics libraries do) would stop every count at 2^24, so there the
// integer add is kept.
inline void AddCounter(uint64_t& field, uint64_t n = 1) {
#if defined(__i386__) && defined(__GNUC__)
    constexpr uint16_t precisionBits = 0x300;   // 00 single, 10 double, 11 extended
    uint16_t control;
    __asm__("fnstcw %0" : "=m"(control));
    if (n < 0x80000000u && (control & precisionBits) != 0) {
        if (__builtin_constant_p(n) && n == 1) {
            // Most counts: the unit's own 1, without an addend through memory.
            __asm__("fildll %0\n\t"
                    "fld1\n\t"
                    "faddp\n\t"
                    "fistpll %0"
                    : "+m"(field)
                    :
                    : "st", "st(1)");
            return;
        }
        const int32_t addend = static_cast<int32_t>(n);   // a 4-byte store and load: forwarded
        __asm__("fildll %0\n\t"
                "fildl %1\n\t"
                "faddp\n\t"
                "fistpll %0"
                : "+m"(field)
                : "m"(addend)
                : "st", "st(1)");
        return;
    }
#endif
    StoreCounter(field, LoadCounter(field) + n);
}

// The bucket of a reply time: its number of significant bits, the last bucket open-ended.
inline int ReplyTimeBucket(uint64_t micros) {
    const int bits = static_cast<int>(std::bit_width(micros));   // 0 to 64
    return bits < replyTimeBuckets ? bits : replyTimeBuckets - 1;
}
