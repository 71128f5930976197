#include "platform/real_clock.h"

#include <ctime>

namespace {
uint64_t MicrosOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // The nanoseconds are below 10^9: a 32-bit division, not the i686 runtime's 64-bit one.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint32_t>(now.tv_nsec) / 1000u;
}
}

// Both clocks are served by the vDSO, so reading them makes no system call on the usual
// clock sources (tsc, kvm-clock).
uint64_t UnixMicros() { return MicrosOf(CLOCK_REALTIME); }
uint64_t SteadyMicros() { return MicrosOf(CLOCK_MONOTONIC); }
