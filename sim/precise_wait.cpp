// A sleep through the clock seam oversleeps by the thread's timer slack (50 us by default on
// Linux), more than a 2-byte exchange takes at 12 Mbit/s. So the card sleeps a long wait to
// shortly before a reply's arrival, then (or at once, for a short wait) without the slack where
// the system can, and watches the clock for the last few microseconds. Neither the clock nor the thread's slack is
// changed: both belong to the host process.
#include "sim/precise_wait.h"
#include "platform/clock.h"
#include "platform/wake_margin.h"

namespace cifsim {

namespace {
// Reads of a clock that has not moved before the card takes it for one that moves only by sleeps
// (the tests' virtual clock) and sleeps the rest. A real clock moves every microsecond, far
// sooner than this many reads.
constexpr unsigned standingClockReads = 2000;
// Waits up to this long are slept on the timer without slack alone (one sleep, one wake-up:
// each costs the waiter some 15 us of processor time in a virtual machine); longer ones sleep
// coarsely first, so that a clock that moves only by sleeps (the tests') is moved on.
constexpr uint64_t longestExactSleepMicros = 1000;

void Relax();
}  // namespace

void WaitUntilPrecisely(uint64_t untilMicros) {
    uint64_t now = NowMicros();
    if (untilMicros > now + longestExactSleepMicros) {
        const uint64_t margin = WakeMarginMicros();
        if (untilMicros > now + margin) {
            SleepMicros(untilMicros - now - margin, ClockUser::Card);
            now = NowMicros();
        }
    }
    // What is left is shorter than a coarse sleep's oversleep (a whole 2-byte exchange at
    // 12 Mbit/s is): watched on the clock, it would take a processor for each waiting process.
    // A sleep without the timer slack ends within the wake-up latency, which is left to watch.
    const uint64_t latency = untilMicros > now ? ExactWakeLatencyMicros(untilMicros - now) : 0;
    if (untilMicros > now + latency && SleepWithoutSlack(untilMicros - now - latency)) now = NowMicros();
    uint64_t seen = now;
    unsigned standing = 0;
    while (now < untilMicros) {
        Relax();
        now = NowMicros();
        if (now != seen) {
            seen = now;
            standing = 0;
        } else if (++standing >= standingClockReads) {
            SleepMicros(untilMicros - now, ClockUser::Card);
            return;
        }
    }
}

namespace {
// Tells the processor that this is a wait loop, so that it spends less power and leaves the
// core's resources to its sibling thread.
void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

}  // namespace cifsim
