// zemhost's sleep and clocks, in milliseconds.
#pragma once
#include <cstdint>

void SleepMillis(int ms);
int64_t ReadMonotonicMillis();
// The same clock in microseconds, for response times.
int64_t ReadMonotonicMicros();
// Milliseconds since 1970-01-01 UTC.
int64_t ReadWallClockMillis();
