// Virtual time for tests: a sleep advances now at once and is recorded with who asked.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/clock.h"

struct SleepRecord {
    ClockUser who;
    uint64_t micros;
};

void ResetVirtualClock();                 // now = 0, no sleeps recorded
void AdvanceVirtualClock(uint64_t micros); // time passing outside any sleep
std::vector<SleepRecord> RecordedSleeps();
std::vector<uint32_t> DriverSleepsMs();   // the driver's sleeps, in ms, in order
