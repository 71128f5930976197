// Real time for tests of several processes on one shared card, except that the driver's long
// pauses (the board's five seconds after bring-up, a warm start's two) are cut short: every
// process brings the board up under the instance mutex, so eight of them would otherwise wait
// forty seconds in turn before the first exchange. Timeouts, retries and the card's replies
// keep their real durations.
#include <ctime>
#include "platform/clock.h"

namespace {
constexpr uint64_t longestDriverPauseMicros = 1'000'000;
constexpr uint64_t briskPauseMicros = 20'000;
}

void SleepMicros(uint64_t micros, ClockUser who) {
    if (who == ClockUser::Driver && micros > longestDriverPauseMicros) micros = briskPauseMicros;
    timespec pause{static_cast<time_t>(micros / 1'000'000), static_cast<long>(micros % 1'000'000 * 1000)};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

uint64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// No tick counter beside this clock: a mark is a reading, timed by a second one.
ClockMark MarkNow() { return {NowMicros(), 0}; }
uint64_t MicrosSince(const ClockMark& mark) {
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}
