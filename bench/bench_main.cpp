// Runs the benchmarks, then gives each measured figure as a ratio to its floor, measured in
// the same run, as a Markdown table; RARUR_BENCH_TSV names a file for the same rows as
// tab-separated values (the bench script joins the builds' files into one table).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {
// One row of the table. The names in measured and floor must match the benchmarks' run names
// letter for letter, because they are looked up in Collector::ns; a misspelt one silently drops
// its row.
struct Ratio {
    const char* measured;
    std::vector<const char*> floor;   // the floor is the sum of these baselines
    double target;                    // 0: no target
    // Only printed. Nothing ties it to the baselines in floor, so the two must be changed
    // together.
    const char* floorText;
};

// Baselines that several rows share, kept as constants so that those rows cannot differ in
// spelling.
const char* const mutex = "Floor/Mutex";
const char* const put2 = "Floor/CardPutGet2";
const char* const put236 = "Floor/CardPutGet236";
const char* const copy = "Floor/Memcpy236";
const char* const swap16 = "Floor/SwapCopy16x118";
const char* const swap32 = "Floor/SwapCopy32x59";

// The rows are printed in this order. The blocks of 236, 118 and 59 elements of one, two and four
// bytes all carry 236 value bytes, hence the common card baseline; swapped rows take a swap copy
// in place of the plain one.
const std::vector<Ratio>& Ratios() {
    static const std::vector<Ratio> ratios = {
        {"CommStateRead", {mutex}, 1.5, "mutex"},
        {"SingleReadInt16", {mutex, put2}, 2.5, "mutex + card"},
        {"BlockRead/bool x236", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/int8 x236", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/uint8 x236", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/int16 x118", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/int16 x118 swapped", {mutex, put236, swap16}, 0, "mutex + card + swap copy"},
        {"BlockRead/uint16 x118", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/uint16 x118 swapped", {mutex, put236, swap16}, 0, "mutex + card + swap copy"},
        {"BlockRead/int32 x59", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/int32 x59 swapped", {mutex, put236, swap32}, 0, "mutex + card + swap copy"},
        {"BlockRead/uint32 x59", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/uint32 x59 swapped", {mutex, put236, swap32}, 0, "mutex + card + swap copy"},
        {"BlockRead/float x59", {mutex, put236, copy}, 0, "mutex + card + memcpy"},
        {"BlockRead/float x59 swapped", {mutex, put236, swap32}, 0, "mutex + card + swap copy"},
        {"BlockRead/Siemens x30", {mutex, put236, "Floor/SiemensFused30"}, 0, "mutex + card + fused swap and conversion"},
        {"BlockRead/Siemens x59", {mutex, put236, "Floor/SiemensFused59"}, 3, "mutex + card + fused swap and conversion"},
        {"SingleParse", {mutex, "Floor/DigitScan"}, 3, "mutex + digit scan"},
        {"BlockParse", {mutex, "Floor/DigitScan"}, 0, "mutex + digit scan"},
        {"ColdStart200", {"Floor/ReadInit200", "Floor/MapSharedObjectCreated"}, 3, "file read + shm object made, mapped, removed"},
        {"Codec/scalar/Siemens x59", {"Floor/SiemensFused59"}, 0, "fused swap and conversion"},
        {"Codec/sse2/Siemens x59", {"Floor/SiemensFused59"}, 0, "fused swap and conversion"},
        {"Codec/avx2/Siemens x59", {"Floor/SiemensFused59"}, 0, "fused swap and conversion"},
        {"Codec/scalar/swap32 x59", {swap32}, 0, "swap copy"},
        {"Codec/sse2/swap32 x59", {swap32}, 0, "swap copy"},
        {"Codec/avx2/swap32 x59", {swap32}, 0, "swap copy"},
        {"Codec/scalar/swap16 x118", {swap16}, 0, "swap copy"},
        {"Codec/sse2/swap16 x118", {swap16}, 0, "swap copy"},
        {"Codec/avx2/swap16 x118", {swap16}, 0, "swap copy"},
        {"SiemensToIeee x4096", {"Floor/SwapCopy32x4096"}, 0, "swap copy"},
        {"IeeeToSiemens x4096", {"Floor/SwapCopy32x4096"}, 0, "swap copy"},
        {"SingleReadCounted", {"SingleReadUncounted"}, 0, "the same read without counters"},
    };
    return ratios;
}

// The median of repetitions where there are some, else the one run.
class Collector : public benchmark::ConsoleReporter {
public:
    // Time per iteration by run name. The run name has no aggregate suffix, so a median replaces
    // the single run stored under the same key.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate) {
                // Other aggregates, such as mean and standard deviation, are ignored. For
                // repetitions of 10, 14 and 11 ns the first stores 10, the next two are skipped,
                // and the median then overwrites it with 11.
                if (r.aggregate_name == "median") ns[name] = r.GetAdjustedRealTime();
            } else if (!ns.count(name) || r.repetitions <= 1) {
                // The value is in the benchmark's own time unit, nanoseconds by default. The table
                // prints it as nanoseconds, so a benchmark listed in Ratios() must keep that unit.
                ns[name] = r.GetAdjustedRealTime();
            }
        }
        // The base class still prints the usual console lines; without this call the run would
        // show nothing until the table.
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintTable(const Collector& c) {
    FILE* tsv = nullptr;
    // If the variable is unset or the file cannot be opened, tsv stays null and the table goes to
    // standard output alone.
    if (const char* path = std::getenv("RARUR_BENCH_TSV")) tsv = std::fopen(path, "w");
    std::printf("\n| figure | ns | floor ns | ratio | target | floor |\n|---|---:|---:|---:|---:|---|\n");
    for (const Ratio& r : Ratios()) {
        auto m = c.ns.find(r.measured);
        // A benchmark that did not run, for example because of a filter on the command line, has
        // no entry and gets no row.
        if (m == c.ns.end()) continue;
        double floor = 0;
        // One absent baseline rules out the row: a partial sum would be too small and make the
        // ratio look worse than it is.
        bool complete = true;
        for (const char* f : r.floor) {
            auto b = c.ns.find(f);
            if (b == c.ns.end()) complete = false; else floor += b->second;
        }
        // Also keeps the division below from a zero floor.
        if (!complete || floor <= 0) continue;
        // A read of 300 ns over a mutex of 20 and a card exchange of 100 gives 300 / 120 = 2.50.
        double ratio = m->second / floor;
        // Stays empty for a target of 0, which leaves the column blank. The target is shown beside
        // the ratio but not compared with it.
        char target[16] = "";
        if (r.target > 0) std::snprintf(target, sizeof target, "<= %.1f", r.target);
        std::printf("| %s | %.1f | %.1f | %.2f | %s | %s |\n", r.measured, m->second, floor, ratio, target,
                    r.floorText);
        // The same columns as the Markdown row, without a heading line.
        if (tsv)
            std::fprintf(tsv, "%s\t%.1f\t%.1f\t%.2f\t%s\t%s\n", r.measured, m->second, floor, ratio, target,
                         r.floorText);
    }
    if (tsv) std::fclose(tsv);
}

// The counters apart, in nanoseconds, as the library ships them (every row runs on the real
// monotonic clock): a read's extra time with them, and their hooks of one exchange alone.
// A difference this small is only worth reading from the medians of repeated runs.
void PrintCountersCost(const Collector& c) {
    auto counted = c.ns.find("SingleReadCounted");
    auto uncounted = c.ns.find("SingleReadUncounted");
    auto hooks = c.ns.find("ExchangeHooks");
    auto clock = c.ns.find("SteadyClockRead");
    // All four figures are required, so a filtered run that lacks one prints none of this section.
    if (counted == c.ns.end() || uncounted == c.ns.end() || hooks == c.ns.end() || clock == c.ns.end()) return;
    std::printf("\ncounters' cost per single read as shipped (ns):\n");
    // A plain difference of two measured times, so noise can make it negative.
    std::printf("  %-16s %8.1f  counted read minus the same read without counters\n", "ReadDifference",
                counted->second - uncounted->second);
    std::printf("  %-16s %8.1f  the hooks of one exchange with its clock read and reply timing\n", "ExchangeHooks",
                hooks->second);
    std::printf("  %-16s %8.1f  one read of the monotonic clock\n", "ClockRead", clock->second);
}
}

void RegisterCodecBenchmarks();

int main(int argc, char** argv) {
    // These benchmarks are registered by a call, which has to come before RunSpecifiedBenchmarks,
    // since that runs what is registered by then.
    RegisterCodecBenchmarks();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; anything left over ends the program
    // before a measurement starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    // Fills collector.ns, so both printing functions must come after it.
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintTable(collector);
    PrintCountersCost(collector);
    benchmark::Shutdown();
    // The exit code is 0 whatever the ratios are; a missed target shows only in the table.
    return 0;
}
