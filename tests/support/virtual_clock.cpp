/*
 * Keeps time as a counter that moves only through SleepMicros and AdvanceVirtualClock, with one
 * mutex guarding it and the list of sleeps.
 */
#include "tests/support/virtual_clock.h"
#include <mutex>

namespace {
std::mutex clockLock;
uint64_t now = 0;
std::vector<SleepRecord> sleeps;
}

void SleepMicros(uint64_t micros, ClockUser who) {
    std::lock_guard<std::mutex> hold(clockLock);
    now += micros;
    sleeps.push_back({who, micros});
}

uint64_t NowMicros() {
    std::lock_guard<std::mutex> hold(clockLock);
    return now;
}

// No tick counter beside this clock: a mark is a reading, timed by a second one.
ClockMark MarkNow() { return {NowMicros(), 0}; }
uint64_t MicrosSince(const ClockMark& mark) {
    // Read through NowMicros, which takes the lock; holding clockLock here as well would lock a
    // non-recursive mutex twice.
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}

void ResetVirtualClock() {
    std::lock_guard<std::mutex> hold(clockLock);
    now = 0;
    sleeps.clear();
}

// Moves time without recording a sleep, so reply delays stay out of RecordedSleeps.
void AdvanceVirtualClock(uint64_t micros) {
    std::lock_guard<std::mutex> hold(clockLock);
    now += micros;
}

std::vector<SleepRecord> RecordedSleeps() {
    std::lock_guard<std::mutex> hold(clockLock);
    return sleeps;
}

// Whole milliseconds, rounded down: a 1500 us pause is listed as 1.
std::vector<uint32_t> DriverSleepsMs() {
    std::lock_guard<std::mutex> hold(clockLock);
    std::vector<uint32_t> out;
    for (const SleepRecord& s : sleeps)
        if (s.who == ClockUser::Driver) out.push_back(static_cast<uint32_t>(s.micros / 1000));
    return out;
}
