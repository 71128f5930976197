// Runs the benchmarks, then prints each measured figure as a ratio to its baseline.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {
// Pairs of (measured, baseline) benchmark names; what the ratio means.
struct Ratio {
    const char* measured;
    const char* baseline;
    const char* meaning;
};
const Ratio ratios[] = {
    {"SiemensToIeee", "ByteReverse", "Siemens to IEEE per value, against a byte reversal"},
    {"IeeeToSiemens", "ByteReverse", "IEEE to Siemens per value, against a byte reversal"},
    {"SingleReadInt16", "CardRoundTrip", "single read through ZemMain, against one bare put and get"},
    {"BlockReadInt16x118", "CardRoundTrip", "118-element block read through ZemMain, against one put and get"},
    {"MutexTakeAndRelease", "CardRoundTrip", "instance mutex, against one put and get"},
    {"SingleReadCounted", "SingleReadUncounted", "single read with the counters, against the same read without"},
};

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerItem;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) nsPerItem[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\nratios (measured / baseline, same run):\n");
    for (const Ratio& r : ratios) {
        auto m = collector.nsPerItem.find(r.measured);
        auto b = collector.nsPerItem.find(r.baseline);
        if (m == collector.nsPerItem.end() || b == collector.nsPerItem.end() || b->second <= 0) continue;
        std::printf("  %-22s %8.2f  %s\n", r.measured, m->second / b->second, r.meaning);
    }
    // A confirmed FMS read of a 2-byte value takes about 55 us on the bus at 12 Mbit/s.
    auto s = collector.nsPerItem.find("SingleReadInt16");
    if (s != collector.nsPerItem.end())
        std::printf("  %-22s %8.5f  single read's driver cost against 55 us of bus time at 12 Mbit/s\n",
                    "SingleReadVsBus", s->second / 55000.0);
    // The counters apart: a read's extra time with them, and what production adds to it, two
    // reads of the monotonic clock per exchange in place of the echo station's.
    // With --benchmark_repetitions the medians stand for the figures; a difference of two
    // reads is only worth reading from them, as the machine's load varies between runs.
    auto find = [&](const std::string& name) {
        auto median = collector.nsPerItem.find(name + "_median");
        return median != collector.nsPerItem.end() ? median : collector.nsPerItem.find(name);
    };
    auto counted = find("SingleReadCounted");
    auto uncounted = find("SingleReadUncounted");
    auto hooks = find("ExchangeHooks");
    auto clock = find("SteadyClockRead");
    if (counted != collector.nsPerItem.end() && uncounted != collector.nsPerItem.end() &&
        hooks != collector.nsPerItem.end() && clock != collector.nsPerItem.end()) {
        std::printf("\ncounters' cost per single read (ns):\n");
        std::printf("  %-22s %8.1f  counted read minus the same read without counters\n", "ReadDifference",
                    counted->second - uncounted->second);
        std::printf("  %-22s %8.1f  the hooks of one exchange alone, on the echo station's clock\n", "ExchangeHooks",
                    hooks->second);
        std::printf("  %-22s %8.1f  the hooks with two reads of the real monotonic clock, as in production\n",
                    "WithRealClock", hooks->second + 2 * clock->second);
    }
    benchmark::Shutdown();
    return 0;
}
