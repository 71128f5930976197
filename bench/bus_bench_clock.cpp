// The bus benchmark's clock: the card's sleeps and now are the operating system's, as in the
// card library; the driver's sleeps (the bring-up's pause of five seconds, retry pauses) are
// skipped and counted, so that a row starts at once and a retry inside a row shows up.
#include <time.h>
#include <cerrno>
#include "bench/bus_bench_clock.h"
#include "platform/clock.h"
#include "platform/cpu_ticks.h"

namespace {
uint64_t driverSleeps = 0;
}

void SleepMicros(uint64_t micros, ClockUser who) {
    if (who == ClockUser::Driver) {
        ++driverSleeps;
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    uint64_t nanos = static_cast<uint64_t>(deadline.tv_nsec) + micros % 1000000 * 1000;
    deadline.tv_sec += static_cast<time_t>(micros / 1000000 + nanos / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

uint64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// The library's own marks: the put and the reply timed on the tick counter once it is scaled.
ClockMark MarkNow() { return cputicks::MarkClock(NowMicros); }
uint64_t MicrosSince(const ClockMark& mark) {
    uint64_t micros = 0;
    if (cputicks::MicrosSinceTicks(mark.ticks, &micros)) return micros;
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}

uint64_t DriverSleepCount() { return driverSleeps; }
