// Processes of one instance on one shared card, each reading as fast as it can, with a 10 ms
// mailbox timeout (so 300 ms for the instance mutex): they take turns, so none is starved into
// a mutex timeout, none waits long for a call, and their counts come out even.
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include "tests/crossproc/crossproc_fixture.h"
#include "tests/support/log_capture.h"
#include "function_number.h"

namespace crossproc {
namespace {

constexpr int32_t fairInstance = sizeof(void*) == 8 ? 96 : 97;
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

class Fairness : public SharedCardInstance {};

TEST_F(Fairness, GreedyProcessesOnOneInstanceTakeTurns) {
    Prepare(fairInstance, plant);
    // This process keeps the card up and open for the whole run.
    Host keeper;
    keeper.instance = instance;
    ASSERT_EQ(keeper.Start(1), resultDone);
    Gate gate;
    ASSERT_TRUE(gate.Parse(keeper, "A602000"));
    ASSERT_EQ(keeper.Call(functionSingleRead, &gate.view), resultDone) << "bring-up";

    void* shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Tally& tally = *new (shared) Tally{};
    pid_t pids[processes];
    for (int p = 0; p < processes; ++p) {
        std::fflush(stdout);
        std::fflush(stderr);
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) ReadGreedily(tally, p, instance);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tally.ready.load() < processes && std::chrono::steady_clock::now() < until) usleep(1000);
    tally.go.store(1);
    for (pid_t pid : pids) EXPECT_EQ(ExitCodeOf(pid), 0);
    keeper.Call(functionEndZem, nullptr);

    int32_t fewest = INT32_MAX, most = 0;
    for (int p = 0; p < processes; ++p) {
        SCOPED_TRACE("process " + std::to_string(p));
        const auto& own = tally.process[p];
        fewest = std::min(fewest, own.reads.load());
        most = std::max(most, own.reads.load());
        EXPECT_EQ(own.failures.load(), 0);
        EXPECT_EQ(own.mutexTimeouts.load(), 0);
        // A turn of each of the others is well under a millisecond; the margin is the load of
        // the machine the suite runs on. An unfair mutex left calls waiting for most of a second.
        EXPECT_LT(own.longestCallMicros.load(), 150000);
    }
    std::printf("fairness: %d processes, reads per process %d to %d\n", processes, fewest, most);
    EXPECT_GT(fewest, 100);
    EXPECT_LE(most * 10, fewest * 12) << "fewest " << fewest << ", most " << most;
    munmap(shared, sizeof(Tally));
}

}  // namespace
}  // namespace crossproc
