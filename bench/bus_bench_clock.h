// The bus benchmark's clock (bus_bench_clock.cpp).
#pragma once
#include <cstdint>

uint64_t DriverSleepCount();  // the driver's sleeps so far in this process, all skipped
