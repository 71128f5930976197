// The processor's time-stamp counter as a cheap stopwatch beside the monotonic clock: an
// exchange marks its put and times its reply and what is left of its deadline from the
// counter's ticks, without a clock read.
// Read where the processor says its counter runs at one rate in every power state and on every
// core (an invariant counter), scaled to microseconds by the clock itself: the first marks read
// the clock as well, and two of them a tenth of a second or more apart give the rate, kept for
// the process's life. Until then, and on a processor without such a counter, a mark is a clock
// reading and its span a second one. Shared by the library's clocks (Linux and Windows) and
// the benchmarks', so that they time an exchange as the library does.
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/clock.h"
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace cputicks {

// Microseconds a tick times 2^32, 0 while unknown.
inline std::atomic<uint32_t> microsPerTickQ32{0};
// 0 not asked, 1 invariant, 2 none (the clock is read at each end).
inline std::atomic<uint32_t> counterKind{0};
// The first mark of the calibration: 0 none, 1 being written, 2 written.
inline std::atomic<uint32_t> baseState{0};
inline std::atomic<uint64_t> baseMicros{0};
inline std::atomic<uint64_t> baseTicks{0};

// A tenth of a second of span gives the rate to a part in 10^4 or better: a mark counts toward
// it only where the ticks read before and after its clock read lie close together (no
// preemption in between).
constexpr uint64_t calibrationSpanMicros = 100'000;
constexpr uint64_t mostTicksAroundClockRead = 20'000;
// Longer spans would overflow the scale's arithmetic; the base is taken again.
constexpr uint64_t longestCalibrationSpanMicros = 1ull << 31;
// Counters from 100 MHz to 10 GHz; any other rate is a clock that jumped between the marks.
constexpr uint64_t fewestTicksPerMicro = 100;
constexpr uint64_t mostTicksPerMicro = 10'000;

inline bool CounterIsInvariant() {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t kind = counterKind.load(std::memory_order_relaxed);
    if (kind == 0) {
        // Asked once: in a virtual machine cpuid exits to the hypervisor.
        unsigned a = 0, b = 0, c = 0, d = 0;
        constexpr unsigned powerLeaf = 0x80000007u;
        constexpr unsigned invariantBit = 1u << 8;
        const bool invariant = __get_cpuid_max(0x80000000u, nullptr) >= powerLeaf &&
                               __get_cpuid(powerLeaf, &a, &b, &c, &d) != 0 && (d & invariantBit) != 0;
        kind = invariant ? 1 : 2;
        counterKind.store(kind, std::memory_order_relaxed);
    }
    return kind == 1;
#else
    return false;
#endif
}

// 0 where there is no invariant counter to read.
inline uint64_t ReadTicks() {
#if defined(__i386__) || defined(__x86_64__)
    return CounterIsInvariant() ? __rdtsc() : 0;
#else
    return 0;
#endif
}

// A clock reading and the ticks read beside it, toward the scale. One thread at a time takes
// the base (state 0 to 1) or weighs a mark against it (2 to 3), so no thread reads half of a
// base that another writes.
inline void Calibrate(uint64_t micros, uint64_t ticks) {
    uint32_t state = baseState.load(std::memory_order_acquire);
    if (state == 2 && micros - baseMicros.load(std::memory_order_relaxed) < calibrationSpanMicros) return;
    if (state == 0 || state == 2) {
        if (!baseState.compare_exchange_strong(state, state + 1, std::memory_order_acquire)) return;
    } else {
        return;
    }
    if (state == 2) {
        const uint64_t fromMicros = baseMicros.load(std::memory_order_relaxed);
        const uint64_t spanMicros = micros - fromMicros;
        const uint64_t spanTicks = ticks - baseTicks.load(std::memory_order_relaxed);
        const bool plausible = micros > fromMicros && spanMicros < longestCalibrationSpanMicros &&
                               spanTicks >= spanMicros * fewestTicksPerMicro &&
                               spanTicks <= spanMicros * mostTicksPerMicro;
        if (plausible) {
            // Left in state 3: the scale is known for good.
            microsPerTickQ32.store(static_cast<uint32_t>((spanMicros << 32) / spanTicks), std::memory_order_relaxed);
            return;
        }
        // A clock that jumped between the marks, or a base too old: this mark is the new base.
    }
    baseMicros.store(micros, std::memory_order_relaxed);
    baseTicks.store(ticks, std::memory_order_relaxed);
    baseState.store(2, std::memory_order_release);
}

// Reads the ticks, and the clock through `readMicros` only while the scale is unknown (or
// there is no counter), taking that reading toward the scale.
template <typename ReadMicros>
inline ClockMark MarkClock(ReadMicros readMicros) {
    const uint64_t ticks = ReadTicks();
    if (ticks != 0 && microsPerTickQ32.load(std::memory_order_relaxed) != 0) return {0, ticks};
    const uint64_t micros = readMicros();
    if (ticks != 0) {
        const uint64_t after = ReadTicks();
        if (after - ticks <= mostTicksAroundClockRead) Calibrate(micros, ticks);
    }
    return {micros, ticks};
}

// Microseconds from a mark's `ticks` to now; false where the clock must be read instead (no
// counter, no scale yet; then the mark has its clock reading). A counter behind the mark's (a
// core whose counter is not in step) gives no time at all rather than a wrapped span.
inline bool MicrosSinceTicks(uint64_t ticks, uint64_t* micros) {
    const uint32_t scale = microsPerTickQ32.load(std::memory_order_relaxed);
    if (scale == 0 || ticks == 0) return false;
    const uint64_t now = ReadTicks();
    if (now <= ticks) {
        *micros = 0;
        return true;
    }
    const uint64_t span = now - ticks;
    // In 32-bit halves: a multiplication each on i686, exact for any span.
    const uint64_t high = span >> 32;
    const uint64_t low = static_cast<uint32_t>(span);
    *micros = high * scale + ((low * scale) >> 32);
    return true;
}

}   // namespace cputicks
