// zemhost's sleep and clocks, in milliseconds.
#pragma once
#include <cstdint>

void SleepMillis(int ms);
int64_t ReadMonotonicMillis();
// Milliseconds since 1970-01-01 UTC.
int64_t ReadWallClockMillis();
