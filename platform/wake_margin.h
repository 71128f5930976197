// How early a coarse sleep of the calling thread must end so that its oversleep cannot pass a
// target time: the thread's timer slack plus the system's usual wake-up latency, in microseconds.
#pragma once
#include <cstdint>

uint64_t WakeMarginMicros();
