// The operating system's clock: a monotonic now and sleeps on the same clock.
#include "platform/clock.h"
#include "platform/cpu_ticks.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t microsPerSecond = 1000000;
constexpr long nanosPerMicro = 1000;
}

// Sleeps to an absolute deadline, so that a signal in between neither shortens the sleep
// nor makes it drift when it is restarted.
void SleepMicros(uint64_t micros, ClockUser) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const uint64_t nanos = static_cast<uint64_t>(deadline.tv_nsec) + micros % microsPerSecond * nanosPerMicro;
    deadline.tv_sec += static_cast<time_t>(micros / microsPerSecond + nanos / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// The nanoseconds are below 10^9: divided in 32 bits, which on i686 is one instruction where a
// 64-bit division is a call into the compiler's runtime.
uint64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * microsPerSecond +
           static_cast<uint32_t>(now.tv_nsec) / static_cast<uint32_t>(nanosPerMicro);
}

// The tick counter, and the clock only until the counter is scaled against it (or always,
// without an invariant counter); the reply and the deadline are timed from the ticks.
ClockMark MarkNow() { return cputicks::MarkClock(NowMicros); }

uint64_t MicrosSince(const ClockMark& mark) {
    uint64_t micros = 0;
    if (cputicks::MicrosSinceTicks(mark.ticks, &micros)) return micros;
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}
