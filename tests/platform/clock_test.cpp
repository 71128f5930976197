// The real clock: sleeps last at least as long as asked, also when a signal cuts into them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"

namespace {
// Reads the monotonic clock directly, as a yardstick apart from NowMicros. The first test holds
// NowMicros against it and then times sleeps with NowMicros; the second times an interrupted sleep
// with this function alone.
uint64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Written in the signal handler and read by the test, hence volatile sig_atomic_t.
volatile sig_atomic_t interruptions = 0;
void CountInterruption(int) { interruptions = interruptions + 1; }

TEST(Clock, NowFollowsTheMonotonicClockAndSleepsLastTheirTime) {
    const uint64_t before = MonotonicMicros();
    const uint64_t now = NowMicros();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 100000u);
    for (uint64_t micros : {0ull, 1500ull, 20000ull}) {
        const uint64_t start = NowMicros();
        SleepMicros(micros, ClockUser::Driver);
        const uint64_t slept = NowMicros() - start;
        EXPECT_GE(slept, micros);
        EXPECT_LT(slept, micros + 200000u);
    }
}

TEST(Clock, ASleepCutBySignalsGoesOnToItsEnd) {
    struct sigaction action {};
    action.sa_handler = CountInterruption;  // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
    // First signal after 5 ms, then one every 5 ms: about twelve during the 60 ms sleep.
    itimerval every5ms{{0, 5000}, {0, 5000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every5ms, nullptr), 0);
    const uint64_t start = MonotonicMicros();
    SleepMicros(60000, ClockUser::Card);
    const uint64_t slept = MonotonicMicros() - start;
    // A zero timer value disarms it, so no further signals are raised during later tests.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // Proves that signals really arrived; without them the duration checks would show nothing
    // about resuming.
    EXPECT_GT(interruptions, 2);
    EXPECT_GE(slept, 60000u);
    EXPECT_LT(slept, 500000u);
}
}
