/*
 * Offers wall time since 1970 and a monotonic count, both in microseconds but with unrelated
 * starting points, so the two must not be subtracted from each other.
 */
#include "platform/real_clock.h"

#include <windows.h>

namespace {
constexpr uint64_t ticksFrom1601To1970 = 116444736000000000ull;   // in 100 ns
}

uint64_t UnixMicros() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    // A system date before 1970 gives 0, as the unsigned subtraction would wrap.
    return ticks < ticksFrom1601To1970 ? 0 : (ticks - ticksFrom1601To1970) / 10;
}

uint64_t SteadyMicros() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Splitting off whole seconds keeps the product within 64 bits: at 10000000 per second,
    // 25000000 ticks give 2000000 + 500000.
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}
