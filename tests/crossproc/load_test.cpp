// Eight processes on one instance number and one shared card, each writing its own gates and
// reading them back, with faults of every message kind at a fixed seed (late replies that the
// station delivers after an abort among them, some seconds late, and writes' replies under the
// next number): every value read is one its owner wrote, no
// write is lost, and every process finishes. RARUR_LOAD_SECONDS sets the run's length.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "sim/control.h"
#include "tests/crossproc/crossproc_fixture.h"
#include "tests/support/log_capture.h"
#include "function_number.h"

namespace crossproc {
namespace {

constexpr int32_t loadInstance = sizeof(void*) == 8 ? 33 : 38;
constexpr int processes = 8;
constexpr int gatesPerProcess = 2;
constexpr int mostCandidates = 32;

// Gate k of process p is index 100 + 2p + k, value 0 at the start.
std::string LoadPlant() {
    std::string text = "[[station]]\ncr = 1\nreconnect_ms = 0\n";
    for (int i = 0; i < processes * gatesPerProcess; ++i)
        text += "  [[station.object]]\n  index = " + std::to_string(100 + i) + "\n  value = 0\n";
    struct Fault {
        const char* kind;
        const char* extra;
        double probability;
    };
    const Fault faults[] = {
        {"late-reply", "delay_ms = 150\n", 0.03},      // comes after the 100 ms timeout
        {"late-reply", "delay_ms = 60\n", 0.03},       // in time, but late
        {"late-reply", "delay_ms = 3200\n", 0.002},   // outlives many requests given up meanwhile
        {"delivers-after-abort", "", 0.5},
        {"no-reply", "", 0.005},
        // A write's reply under the next number, which some later request of any process gets.
        // Not a read's: a read's reply under another number is as long as a read's answer, and
        // nothing a real card promises to echo tells it from the request's own.
        {"wrong-number", "services = [\"write\"]\n", 0.01},
        {"reply", "code = 129\ndetail = [6, 2, 0, 0]\n", 0.01},
        {"reply", "code = 65\n", 0.005},
        {"put-fails", "rc = -14\n", 0.005},
        {"get-fails", "rc = -33\n", 0.005},          // the reply stays queued
    };
    uint32_t seed = 11;
    for (const Fault& f : faults) {
        text += "[[fault]]\nkind = \"" + std::string(f.kind) + "\"\nspan = \"probability\"\nprobability = " +
                std::to_string(f.probability) + "\nseed = " + std::to_string(seed++) + "\n" + f.extra;
    }
    return text;
}

// What one process reports through its pipe.
struct Report {
    int32_t calls, readsDone, writesDone, failures, mismatches, overflows;
    int32_t stalesDropped, timeouts, wrongNumbers, shortReplies, mutexTimeouts;
    int64_t elapsedMs;
    // Per gate: the values its station may hold now (the last successful write and the failed
    // writes after it).
    int32_t candidateCount[gatesPerProcess];
    uint16_t candidates[gatesPerProcess][mostCandidates];
};

struct Candidates {
    int count = 1;
    uint16_t values[mostCandidates] = {0};
    bool overflow = false;

    bool Holds(uint16_t v) const {
        for (int i = 0; i < count; ++i)
            if (values[i] == v) return true;
        return false;
    }
    void Succeeded(uint16_t v) {
        count = 1;
        values[0] = v;
    }
    // A write that reported failure may still have reached the station.
    void Failed(uint16_t v) {
        if (Holds(v)) return;
        if (count == mostCandidates) {
            overflow = true;
            return;
        }
        values[count++] = v;
    }
};

int CountTexts(const char* prefix) {
    int n = 0;
    for (const std::string& t : CapturedTexts()) n += t.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

Report RunOwner(int owner, int32_t seconds) {
    Report report{};
    auto start = std::chrono::steady_clock::now();
    Host host;
    host.instance = loadInstance;
    Gate gates[gatesPerProcess];
    Candidates possible[gatesPerProcess];
    if (host.Start(10) != resultDone) return report;   // 100 ms
    auto end = start + std::chrono::seconds(seconds);
    // A parse that met the mutex held by another process's retries is tried again: a gate left
    // unparsed would fail every call at once and crowd its candidates out.
    bool parsed = true;
    for (int k = 0; k < gatesPerProcess && parsed; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "A6%03d00", 100 + owner * gatesPerProcess + k);
        while (parsed && !gates[k].Parse(host, text)) {
            ++report.failures;
            parsed = std::chrono::steady_clock::now() < end;
        }
    }
    uint32_t random = 0x9E3779B9u * static_cast<uint32_t>(owner + 1);
    while (parsed && std::chrono::steady_clock::now() < end) {
        for (int k = 0; k < gatesPerProcess; ++k) {
            random = random * 1664525u + 1013904223u;
            uint16_t v = static_cast<uint16_t>(random >> 16);
            gates[k].SetWord(v);
            ++report.calls;
            if (host.Call(functionSingleWrite, &gates[k].view) == resultDone) {
                possible[k].Succeeded(v);
                ++report.writesDone;
            } else {
                possible[k].Failed(v);
                ++report.failures;
            }
            std::memset(gates[k].value, 0xEE, sizeof gates[k].value);
            ++report.calls;
            if (host.Call(functionSingleRead, &gates[k].view) == resultDone) {
                ++report.readsDone;
                if (!possible[k].Holds(gates[k].Word())) {
                    ++report.mismatches;
                    std::fprintf(stderr, "process %d gate %d read %u, not a value it wrote\n", owner, k,
                                 unsigned{gates[k].Word()});
                }
            } else {
                ++report.failures;
            }
        }
        report.stalesDropped += CountTexts("RARUR> Late reply from CIF to an earlier request dropped");
        report.timeouts += CountTexts("RARUR> DevGetMsg failed in send request rc=-18");
        report.wrongNumbers += CountTexts("RARUR>Reply ID from CIF does not match request ID");
        report.shortReplies += CountTexts("RARUR> Reply from CIF too short for the request");
        report.mutexTimeouts += CountTexts("RARUR> ReqSem() TIMEOUT");
        ClearLog();
    }
    host.Call(functionEndZem, nullptr);
    for (int k = 0; k < gatesPerProcess; ++k) {
        report.candidateCount[k] = possible[k].count;
        report.overflows += possible[k].overflow ? 1 : 0;
        for (int i = 0; i < possible[k].count; ++i) report.candidates[k][i] = possible[k].values[i];
    }
    report.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return report;
}

class Load : public SharedCardInstance {};

TEST_F(Load, EveryValueReadIsOneItsOwnerWrote) {
    const char* setting = std::getenv("RARUR_LOAD_SECONDS");
    const int32_t seconds = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 3;
    Prepare(loadInstance, LoadPlant());
    // This process keeps the card open, so that it outlives the owners and can be read after them.
    Host keeper;
    keeper.instance = instance;
    ASSERT_EQ(keeper.Start(10), resultDone);
    Gate any;
    ASSERT_TRUE(any.Parse(keeper, "A610000"));
    ASSERT_EQ(keeper.Call(functionSingleRead, &any.view), resultDone) << "bring-up";

    pid_t pids[processes];
    int pipes[processes][2];
    for (int p = 0; p < processes; ++p) {
        ASSERT_EQ(pipe(pipes[p]), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            close(pipes[p][0]);
            ClearLog();
            Report report = RunOwner(p, seconds);
            ssize_t written = write(pipes[p][1], &report, sizeof report);
            _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 3);
        }
        close(pipes[p][1]);
    }
    Report total{};
    int64_t slowest = 0, fastest = INT64_MAX;
    int lostWrites = 0;
    for (int p = 0; p < processes; ++p) {
        Report r{};
        ASSERT_EQ(read(pipes[p][0], &r, sizeof r), static_cast<ssize_t>(sizeof r)) << "process " << p << " hung or died";
        close(pipes[p][0]);
        EXPECT_EQ(ExitCodeOf(pids[p]), 0) << "process " << p;
        total.calls += r.calls;
        total.readsDone += r.readsDone;
        total.writesDone += r.writesDone;
        total.failures += r.failures;
        total.mismatches += r.mismatches;
        total.overflows += r.overflows;
        total.stalesDropped += r.stalesDropped;
        total.timeouts += r.timeouts;
        total.wrongNumbers += r.wrongNumbers;
        total.shortReplies += r.shortReplies;
        total.mutexTimeouts += r.mutexTimeouts;
        slowest = r.elapsedMs > slowest ? r.elapsedMs : slowest;
        fastest = r.elapsedMs < fastest ? r.elapsedMs : fastest;
        for (int k = 0; k < gatesPerProcess; ++k) {
            uint16_t index = static_cast<uint16_t>(100 + p * gatesPerProcess + k);
            auto stored = static_cast<uint16_t>(cifsim::GetInteger(card, 1, index));
            bool known = false;
            for (int i = 0; i < r.candidateCount[k]; ++i) known = known || r.candidates[k][i] == stored;
            if (!known) {
                ++lostWrites;
                ADD_FAILURE() << "process " << p << " gate " << k << ": the station holds " << stored
                              << ", which its owner's writes do not explain (" << r.candidateCount[k] << " candidates, first "
                              << r.candidates[k][0] << ")";
            }
        }
    }
    keeper.Call(functionEndZem, nullptr);
    std::printf("load: %d s, %d processes, %d calls (%d reads and %d writes done, %d failed), "
                "%d request timeouts, %d wrong numbers, %d replies too short, %d stale replies dropped, %d mutex timeouts, "
                "%d mismatches, %d lost writes, slowest %lld ms, fastest %lld ms\n",
                static_cast<int>(seconds), processes, total.calls, total.readsDone, total.writesDone, total.failures,
                total.timeouts, total.wrongNumbers, total.shortReplies, total.stalesDropped, total.mutexTimeouts, total.mismatches,
                lostWrites, static_cast<long long>(slowest), static_cast<long long>(fastest));
    EXPECT_EQ(total.mismatches, 0);
    EXPECT_EQ(lostWrites, 0);
    EXPECT_EQ(total.overflows, 0);
    EXPECT_GT(total.readsDone, 0);
    EXPECT_GT(total.stalesDropped, 0) << "the faults should have left late replies behind";
}

}  // namespace
}  // namespace crossproc
