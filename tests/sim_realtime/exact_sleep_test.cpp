// The card's sleep without the timer slack: never shorter than asked, also when two threads and
// a process's forked child sleep at the same moment (sleepers that shared one timer would cut
// each other's sleeps short, or wait for an expiry another took).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "platform/wake_margin.h"

namespace {
uint64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The sleeps that ended before their time, of `rounds` of each length.
int ShortSleeps(int rounds) {
    int early = 0;
    for (int round = 0; round < rounds; ++round) {
        for (uint64_t micros : {1ull, 20ull, 50ull, 300ull}) {
            const uint64_t start = MonotonicNanos();
            if (!SleepWithoutSlack(micros)) return -1;
            if (MonotonicNanos() - start < micros * 1000) ++early;
        }
    }
    return early;
}

TEST(ExactSleep, NeverShortInTwoThreadsAndInAForkedChildAtOnce) {
    // A sleeper waiting for an expiry that another took would wait for ever: the run ends here
    // rather than at the suite's timeout.
    alarm(30);
    ASSERT_EQ(ShortSleeps(1), 0);   // this thread has slept before the fork
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ShortSleeps(300) == 0 ? 0 : 1);
    int otherThread = -1;
    std::thread other([&otherThread] { otherThread = ShortSleeps(300); });
    const int here = ShortSleeps(300);
    other.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    alarm(0);
    EXPECT_EQ(here, 0);
    EXPECT_EQ(otherThread, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's sleeps";
}
}   // namespace
