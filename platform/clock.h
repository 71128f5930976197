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

inline void SleepMs(uint32_t ms) { SleepMicros(uint64_t{ms} * 1000, ClockUser::Driver); }
}
