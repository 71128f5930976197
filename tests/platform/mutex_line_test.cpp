// The POSIX instance mutex's line of waiters: takers get the mutex in the order they came, a
// waiter that gave up or is gone never holds up the ones behind it, the owner takes it again
// past the line, and a thread that does not hold it cannot release it for the owner.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace {
// The object's leading words and the line's counters, as the platform lays them out.
struct LineMirror {
    uint32_t magic;
    uint8_t version;
    uint8_t pointerBytes;
    uint16_t mutexBytes;
    uint32_t published;
    uint32_t depth;
    std::atomic<uint32_t> head;
    std::atomic<uint32_t> tail;
};

// What the children of a test write for the parent, in memory they share.
struct Board {
    std::atomic<uint64_t> releasedAt;   // when the parent let the mutex go
    std::atomic<int> order[16];         // child numbers in the order they took the mutex
    std::atomic<int> taken;
    std::atomic<int> inside;            // holders at this moment
    std::atomic<int> overlaps;
    struct {
        std::atomic<int> outcome;
        std::atomic<uint64_t> waitedMicros;
        std::atomic<uint64_t> afterReleaseMicros;
    } child[16];
};

int ExitStatus(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class MutexLine : public ::testing::Test {
protected:
    std::string name;
    MutexHandle mine = nullptr;
    LineMirror* line = nullptr;
    Board* board = nullptr;

    void SetUp() override {
        static int serial = 0;
        name = "RARURLINE" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        shm_unlink(("/" + name).c_str());
        mine = CreateNamedMutex(name.c_str());
        ASSERT_NE(mine, nullptr);
        const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        void* map = mmap(nullptr, sizeof(LineMirror), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(map, MAP_FAILED);
        line = static_cast<LineMirror*>(map);
        void* shared = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        board = new (shared) Board{};
    }
    void TearDown() override {
        if (line != nullptr) munmap(line, sizeof(LineMirror));
        if (board != nullptr) munmap(board, sizeof(Board));
        CloseNamedMutex(mine);
        shm_unlink(("/" + name).c_str());
    }

    // A child that waits for the mutex up to `timeoutMs`, notes when and in which turn it got
    // it, holds it for a moment and lets it go.
    pid_t StartWaiter(int number, uint32_t timeoutMs) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child != 0) return child;
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        if (theirs == nullptr) _exit(1);
        const uint64_t start = NowMicros();
        const WaitOutcome outcome = WaitNamedMutex(theirs, timeoutMs);
        const uint64_t got = NowMicros();
        auto& own = board->child[number];
        own.outcome.store(static_cast<int>(outcome));
        own.waitedMicros.store(got - start);
        if (outcome != WaitOutcome::Acquired && outcome != WaitOutcome::Abandoned) _exit(0);
        if (board->inside.fetch_add(1) != 0) board->overlaps.fetch_add(1);
        own.afterReleaseMicros.store(got - board->releasedAt.load());
        board->order[board->taken.fetch_add(1)].store(number);
        SleepMicros(1000, ClockUser::Driver);
        board->inside.fetch_sub(1);
        _exit(ReleaseNamedMutex(theirs) ? 0 : 2);
    }

    // Until `tickets` were drawn in all, and a moment more for the last to register and settle.
    void AwaitTickets(uint32_t tickets) {
        const uint64_t until = NowMicros() + 5000000;
        while (line->tail.load() - line->head.load() < tickets && NowMicros() < until) SleepMicros(1000, ClockUser::Driver);
        ASSERT_GE(line->tail.load() - line->head.load(), tickets) << "a waiter never joined the line";
        SleepMicros(20000, ClockUser::Driver);
    }

    void Release() {
        board->releasedAt.store(NowMicros());
        ASSERT_TRUE(ReleaseNamedMutex(mine));
    }
};

TEST_F(MutexLine, TakersGetTheMutexInTheOrderTheyCameAndOneThatGaveUpIsPassed) {
    ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
    constexpr int waiters = 5;
    constexpr int impatient = 2;
    pid_t children[waiters];
    for (int i = 0; i < waiters; ++i) {
        children[i] = StartWaiter(i, i == impatient ? 150 : 5000);
        AwaitTickets(static_cast<uint32_t>(i + 1));
    }
    SleepMicros(300000, ClockUser::Driver);   // the impatient one has given up by now
    Release();
    for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);

    EXPECT_EQ(board->child[impatient].outcome.load(), static_cast<int>(WaitOutcome::TimedOut));
    EXPECT_GE(board->child[impatient].waitedMicros.load(), 150000u);
    EXPECT_LT(board->child[impatient].waitedMicros.load(), 300000u) << "gave up only when the line reached it";
    ASSERT_EQ(board->taken.load(), waiters - 1);
    std::vector<int> order;
    for (int i = 0; i < waiters - 1; ++i) order.push_back(board->order[i].load());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(board->overlaps.load(), 0);
    // Four holds of a millisecond each, and no wait for the one that left.
    EXPECT_LT(board->child[waiters - 1].afterReleaseMicros.load(), 100000u);
}

// A waiter killed anywhere in the line, or a taker killed between drawing its ticket and
// registering it, is passed over: the live waiters behind it get the mutex in their turn, within
// a few milliseconds (a spin of 1 ms and two looks of 2 ms at most) rather than after their own
// timeouts.
TEST_F(MutexLine, AGoneWaiterAnywhereInTheLineIsPassedOver) {
    struct Case {
        const char* line;   // L a live waiter, K one killed while it waits, U a ticket never registered
    };
    const Case cases[] = {{"KL"}, {"LKL"}, {"LLKL"}, {"KKL"}, {"UL"}, {"LUL"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        new (board) Board{};
        ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
        std::vector<pid_t> live, killed;
        std::vector<int> liveNumbers;
        const int entries = static_cast<int>(std::strlen(c.line));
        for (int i = 0; i < entries; ++i) {
            if (c.line[i] == 'U') {
                line->tail.fetch_add(1);
            } else {
                const pid_t child = StartWaiter(i, 5000);
                (c.line[i] == 'K' ? killed : live).push_back(child);
                if (c.line[i] == 'L') liveNumbers.push_back(i);
            }
            AwaitTickets(static_cast<uint32_t>(i + 1));
        }
        for (pid_t child : killed) {
            kill(child, SIGKILL);
            EXPECT_EQ(ExitStatus(child), 128 + SIGKILL);
        }
        Release();
        for (pid_t child : live) EXPECT_EQ(ExitStatus(child), 0);
        ASSERT_EQ(board->taken.load(), static_cast<int>(live.size()));
        for (size_t i = 0; i < liveNumbers.size(); ++i) {
            EXPECT_EQ(board->order[i].load(), liveNumbers[i]);
            EXPECT_EQ(board->child[liveNumbers[i]].outcome.load(), static_cast<int>(WaitOutcome::Acquired));
        }
        EXPECT_LT(board->child[liveNumbers.back()].afterReleaseMicros.load(), 100000u);
        EXPECT_EQ(board->overlaps.load(), 0);
        // The line is empty again: a take now is the uncontended one.
        EXPECT_EQ(line->head.load(), line->tail.load());
        EXPECT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
        EXPECT_TRUE(ReleaseNamedMutex(mine));
    }
}

// The owner takes it again at once while others wait, through its own handle or another
// mapping of the same mutex, and keeps it until its last release.
TEST_F(MutexLine, TheOwnerTakesItAgainPastTheLine) {
    MutexHandle second = CreateNamedMutex(name.c_str());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
    const pid_t waiter = StartWaiter(0, 5000);
    AwaitTickets(1);
    for (MutexHandle handle : {mine, second}) {
        const uint64_t start = NowMicros();
        EXPECT_EQ(WaitNamedMutex(handle, 0), WaitOutcome::Acquired);
        EXPECT_EQ(WaitNamedMutex(handle, 1000), WaitOutcome::Acquired);
        EXPECT_LT(NowMicros() - start, 50000u);
    }
    for (int level = 0; level < 4; ++level) EXPECT_TRUE(ReleaseNamedMutex(level % 2 == 0 ? mine : second));
    SleepMicros(50000, ClockUser::Driver);
    EXPECT_EQ(board->taken.load(), 0) << "the waiter got it before the owner's last release";
    Release();
    EXPECT_EQ(ExitStatus(waiter), 0);
    EXPECT_EQ(board->taken.load(), 1);
    CloseNamedMutex(second);
}

// A release by a thread that does not hold the mutex fails and leaves the owner's hold, at
// any level, as it was.
TEST_F(MutexLine, AReleaseByAnotherThreadLeavesTheOwnersHold) {
    for (int levels : {1, 2}) {
        SCOPED_TRACE(levels);
        for (int i = 0; i < levels; ++i) ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
        struct Probe {
            MutexHandle handle;
            bool released;
            uint32_t error;
        } probe{mine, true, 0};
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, nullptr,
                      [](void* p) -> void* {
                          auto* probe = static_cast<Probe*>(p);
                          probe->released = ReleaseNamedMutex(probe->handle);
                          probe->error = LastErrorCode();
                          return nullptr;
                      },
                      &probe),
                  0);
        pthread_join(thread, nullptr);
        EXPECT_FALSE(probe.released);
        EXPECT_EQ(probe.error, static_cast<uint32_t>(EPERM));
        // Still held: another process waits in vain; the owner takes it again past the line.
        const pid_t waiter = StartWaiter(0, 100);
        EXPECT_EQ(ExitStatus(waiter), 0);
        EXPECT_EQ(board->child[0].outcome.load(), static_cast<int>(WaitOutcome::TimedOut));
        for (int i = 0; i < levels; ++i) EXPECT_TRUE(ReleaseNamedMutex(mine));
        EXPECT_FALSE(ReleaseNamedMutex(mine));
    }
}

// More waiters at once than the line has places: those beyond wait as on a plain mutex, and
// every one gets it, one at a time.
TEST_F(MutexLine, MoreWaitersThanPlacesAllGetIt) {
    constexpr int threads = 80;
    ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
    struct Shared {
        MutexHandle handle;
        std::atomic<int> inside;
        std::atomic<int> overlaps;
        std::atomic<int> taken;
        std::atomic<int> failed;
    } shared{mine, {0}, {0}, {0}, {0}};
    std::vector<pthread_t> waiting(threads);
    for (pthread_t& thread : waiting)
        ASSERT_EQ(pthread_create(
                      &thread, nullptr,
                      [](void* p) -> void* {
                          auto* shared = static_cast<Shared*>(p);
                          if (WaitNamedMutex(shared->handle, 20000) != WaitOutcome::Acquired) {
                              shared->failed.fetch_add(1);
                              return nullptr;
                          }
                          if (shared->inside.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
                          shared->inside.fetch_sub(1);
                          shared->taken.fetch_add(1);
                          ReleaseNamedMutex(shared->handle);
                          return nullptr;
                      },
                      &shared),
                  0);
    SleepMicros(200000, ClockUser::Driver);
    EXPECT_GE(line->tail.load() - line->head.load(), 60u) << "the threads did not queue";
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    for (pthread_t thread : waiting) pthread_join(thread, nullptr);
    EXPECT_EQ(shared.taken.load(), threads);
    EXPECT_EQ(shared.failed.load(), 0);
    EXPECT_EQ(shared.overlaps.load(), 0);
    EXPECT_EQ(line->head.load(), line->tail.load());
}
}  // namespace
