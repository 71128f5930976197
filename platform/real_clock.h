// The system's own clocks, never the virtual one of the tests: the time of day for records a
// person reads (when a failure happened, since when a count runs), and a monotonic clock for
// waits that stay real in every run, such as the wait for the instance mutex.
#pragma once
#include <cstdint>

// C linkage, as the other platform services.
extern "C" {

// Microseconds since 1970-01-01 UTC.
uint64_t UnixMicros();
// Microseconds of a monotonic clock.
uint64_t SteadyMicros();
}
