// Processes of one instance on one shared card, each reading as fast as it can, with a 10 ms
// mailbox timeout (so 300 ms for the instance mutex): they take turns, so none is starved into
// a mutex timeout, none waits long for a call, and their counts come out even.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>
#include "tests/crossproc/crossproc_fixture.h"
#include "tests/support/log_capture.h"
#include "function_number.h"

namespace crossproc {
namespace {

constexpr int32_t fairInstance = sizeof(void*) == 8 ? 96 : 97;
constexpr int32_t busyMachineInstance = sizeof(void*) == 8 ? 97 : 98;
constexpr int processes = 4;

// At 12 Mbit/s a read is some 50 us on the bus: a caller that lets the mutex go and calls again
// at once is back before a sleeping waiter has woken.
const char* const plant = R"(
[board]
baud_rate = 12000000
[[station]]
cr = 1
reconnect_ms = 0
  [[station.object]]
  index = 20
  value = 4660
)";

struct Tally {
    std::atomic<int> ready;
    std::atomic<int> go;
    struct {
        std::atomic<int32_t> reads;
        std::atomic<int32_t> failures;
        std::atomic<int32_t> mutexTimeouts;
        std::atomic<int64_t> longestCallMicros;
    } process[processes];
};

void ReadGreedily(Tally& tally, int p, int32_t instance) {
    auto& own = tally.process[p];
    Host host;
    host.instance = instance;
    Gate gate;
    if (host.Start(1) != resultDone || !gate.Parse(host, "A602000")) _exit(1);
    tally.ready.fetch_add(1);
    while (tally.go.load() == 0) usleep(1000);
    ClearLog();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int64_t longest = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto called = std::chrono::steady_clock::now();
        const bool done = host.Call(functionSingleRead, &gate.view) == resultDone && gate.Word() == 4660;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - called).count();
        longest = micros > longest ? micros : longest;
        (done ? own.reads : own.failures).fetch_add(1);
    }
    for (const std::string& text : CapturedTexts())
        if (text.rfind("RARUR> ReqSem() TIMEOUT", 0) == 0) own.mutexTimeouts.fetch_add(1);
    own.longestCallMicros.store(longest);
    host.Call(functionEndZem, nullptr);
    _exit(0);
}

// The greedy callers and as many busy processes as cores, all held to four cores of the machine:
// those cores then have more to run than they can, and the scheduler takes them from the
// waiters as it likes, while the rest of the machine (other tests) is left alone.
struct BusyCores {
    static constexpr int cores = 4;
    cpu_set_t before{};
    bool held = false;
    std::vector<pid_t> pids;
    BusyCores() {
        if (sched_getaffinity(0, sizeof before, &before) != 0) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        held = sched_setaffinity(0, sizeof two, &two) == 0;
        for (int i = 0; held && i < taken; ++i) {
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid == 0)
                for (;;) __asm__ volatile("" ::: "memory");
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) ExitCodeOf(pid);
        if (held) sched_setaffinity(0, sizeof before, &before);
    }
};

struct Counts {
    int32_t fewest = INT32_MAX;
    int32_t most = 0;
};

class Fairness : public SharedCardInstance {
protected:
    Counts ReadGreedilyFromAll(int32_t number) {
        Counts counts;
        Prepare(number, plant);
        // This process keeps the card up and open for the whole run.
        Host keeper;
        keeper.instance = instance;
        EXPECT_EQ(keeper.Start(1), resultDone);
        Gate gate;
        EXPECT_TRUE(gate.Parse(keeper, "A602000"));
        EXPECT_EQ(keeper.Call(functionSingleRead, &gate.view), resultDone) << "bring-up";

        void* shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(shared, MAP_FAILED);
        if (shared == MAP_FAILED) return counts;
        Tally& tally = *new (shared) Tally{};
        pid_t pids[processes];
        for (int p = 0; p < processes; ++p) {
            std::fflush(stdout);
            std::fflush(stderr);
            pids[p] = fork();
            EXPECT_GE(pids[p], 0);
            if (pids[p] == 0) ReadGreedily(tally, p, instance);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tally.ready.load() < processes && std::chrono::steady_clock::now() < until) usleep(1000);
        tally.go.store(1);
        for (pid_t pid : pids) EXPECT_EQ(ExitCodeOf(pid), 0);
        keeper.Call(functionEndZem, nullptr);

        for (int p = 0; p < processes; ++p) {
            SCOPED_TRACE("process " + std::to_string(p));
            const auto& own = tally.process[p];
            counts.fewest = std::min(counts.fewest, own.reads.load());
            counts.most = std::max(counts.most, own.reads.load());
            EXPECT_EQ(own.failures.load(), 0);
            EXPECT_EQ(own.mutexTimeouts.load(), 0);
            // A turn of each of the others is well under a millisecond; the margin is the load of
            // the machine the suite runs on. An unfair mutex left calls waiting for most of a second.
            EXPECT_LT(own.longestCallMicros.load(), 150000);
        }
        munmap(shared, sizeof(Tally));
        return counts;
    }
};

TEST_F(Fairness, GreedyProcessesOnOneInstanceTakeTurns) {
    const Counts counts = ReadGreedilyFromAll(fairInstance);
    std::printf("fairness: %d processes, reads per process %d to %d\n", processes, counts.fewest, counts.most);
    EXPECT_GT(counts.fewest, 100);
    EXPECT_LE(counts.most * 10, counts.fewest * 12) << "fewest " << counts.fewest << ", most " << counts.most;
}

// With every core it may use taken, a waiter that is to take the mutex next may have no processor when it
// is released. The callers still take turns and keep the card busy: a waiter that yielded its
// processor while spinning for its turn let the free mutex lie for a scheduler's slice each turn
// (60 to 80 reads a second each on four cores, where they make 500 to 1,000).
TEST_F(Fairness, GreedyProcessesKeepReadingWhenEveryCoreIsBusy) {
    BusyCores busy;
    ASSERT_TRUE(busy.held);
    const Counts counts = ReadGreedilyFromAll(busyMachineInstance);
    std::printf("fairness on busy cores: %d processes beside %zu busy ones on %d cores, reads per process %d to %d\n",
                processes, busy.pids.size(), BusyCores::cores, counts.fewest, counts.most);
    EXPECT_GT(counts.fewest, 200);
    EXPECT_LE(counts.most * 10, counts.fewest * 15) << "fewest " << counts.fewest << ", most " << counts.most;
}

}  // namespace
}  // namespace crossproc
