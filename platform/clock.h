// The clock seam: sleeps and a monotonic now. In production both are the operating system's;
// tests link a virtual clock in which a sleep advances now at once and is recorded.
#pragma once
#include <cstdint>

// C linkage: plain symbol names, so that a test can put a wrapper between the driver and one
// of these functions at link time (--wrap=NAME).
extern "C" {

enum class ClockUser : uint8_t { Driver, Card };

void SleepMicros(uint64_t micros, ClockUser who);
uint64_t NowMicros();

// A moment that a later MicrosSince times from, on NowMicros()'s scale: an exchange marks its
// put and times its reply and its deadline from it, on the processor's tick counter where that
// is scaled (no clock read at all), else on the clock.
struct ClockMark {
    uint64_t micros;   // NowMicros() at the mark where the ticks do not serve, else 0
    uint64_t ticks;    // the processor's tick counter, 0 where it is not used
};
ClockMark MarkNow();
uint64_t MicrosSince(const ClockMark& mark);

inline void SleepMs(uint32_t ms) { SleepMicros(uint64_t{ms} * 1000, ClockUser::Driver); }
}
