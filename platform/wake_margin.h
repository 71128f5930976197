// How early a coarse sleep of the calling thread must end so that its oversleep cannot pass a
// target time: the thread's timer slack plus the system's usual wake-up latency, in microseconds.
// And, where the system has one, a sleep without the timer slack, for the part of a wait that is
// shorter than that margin.
#pragma once
#include <cstdint>

uint64_t WakeMarginMicros();

// Sleeps the calling thread for `micros`, never less, without the thread's timer slack: it
// wakes within the system's wake-up latency. False (and no sleep) where the system has none.
bool SleepWithoutSlack(uint64_t micros);
// The part of a wait of `waitMicros` to leave after such a sleep, watched on the clock: the usual
// wake-up latency of a sleep of that length, so that the waiter is awake when the time comes.
uint64_t ExactWakeLatencyMicros(uint64_t waitMicros);
