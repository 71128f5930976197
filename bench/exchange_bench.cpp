// The driver through ZemMain, as the host calls it, on the benchmarks' card.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "bench/bench_card.h"
#include "bench/bench_data.h"
#include "codes.h"
#include "instance_area.h"
#include "zem_main.h"
#include "function_number.h"

namespace {
// The mutex's object is machine-wide and tagged with its layout: each build its own numbers.
constexpr int instance = sizeof(void*) == 8 ? 92 : 96;
// Gives 93 or 97, next to 92 or 96, so the repeated cold starts and ends never touch the instance
// that the read and parse benchmarks share, and the two builds' pairs do not overlap.
constexpr int coldStartInstance = instance + 1;

// A: FMS without swapping, B: FMS swapping, C: FDL Siemens swapping (floats converted).
constexpr char initFile[] =
    "CARD=0\nSWAP=0\nCONVERT=1\n"
    "A = 1, 7, N, 0, 0\n"
    "B = 2, 7, N, 0, 1\n"
    "C = 3, 2, S, 0, 1\n";

// The name is relative, so callers run BenchDirectory first. A failed open or write aborts, as no
// figure would mean anything without the file.
void WriteFile(const char* name, const char* text) {
    FILE* f = std::fopen(name, "w");
    if (!f || std::fputs(text, f) < 0) std::abort();
    std::fclose(f);
}

// Each call gets a fresh, zeroed record; what must last from one call to the next lives in the
// caller's area and params. Filling the record is part of every timed call.
int32_t Call(InstanceArea* area, int number, int function, void* params) {
    CallRecord call{};
    call.area = area;
    call.function = function;
    call.instance = number;
    call.params = params;
    return ZemMain(&call);
}

struct Instance {
    InstanceArea area{};

    // The file has to be written before the cold start (function 1) that reads it; for instance 92
    // it is RARUR92.INT.
    Instance() {
        BenchDirectory();
        char name[32];
        std::snprintf(name, sizeof name, "RARUR%02d.INT", instance);
        WriteFile(name, initFile);
        StartParams start{};
        start.startTimeout = 10;
        if (Call(&area, instance, 1, &start) != resultDone) std::abort();
    }
    // Ends the instance first, then removes the name of its shared object, which would otherwise
    // outlive the process.
    ~Instance() {
        Call(&area, instance, 11, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "/SEMZEMPH%02d", instance);
        shm_unlink(name);
    }
};

// Built on first use, so one cold start serves every read and parse benchmark, and ended when the
// process exits normally.
Instance& Shared() {
    static Instance in;
    return in;
}

// Turns an address into a ready exchange record. The last argument is a host type for a single
// parse and an element count for a block parse: "B301000" with 118 gives count 118, "A301005"
// gives count 1. The value pointer stays null, so the caller must set it before reading.
GateRecord::ExchangeView SetUp(const char* text, int function, int hostTypeOrSize) {
    Instance& in = Shared();
    GateRecord::ParseView parse{};
    parse.addressText = text;
    parse.hostType = hostTypeOrSize;
    parse.blockSize = hostTypeOrSize;
    if (Call(&in.area, instance, function, &parse) != resultDone) std::abort();
    GateRecord::ExchangeView x{};
    x.cr = parse.cr;
    x.memtype = parse.memtype;
    x.objAddr = parse.objAddr;
    x.bit = parse.bit;
    x.count = function == functionBlockParse ? hostTypeOrSize : 1;
    return x;
}

void Read(benchmark::State& state, const char* text, int function, int hostTypeOrSize) {
    Instance& in = Shared();
    BenchCardSetValues(VariedBytes(), blockBytes);
    GateRecord::ExchangeView x = SetUp(text, function, hostTypeOrSize);
    alignas(8) uint8_t value[2 * blockBytes] = {};
    x.value = value;
    // The read has to match the parse that produced the record: block with block, single with
    // single.
    int readFunction = function == functionBlockParse ? functionBlockRead : functionSingleRead;
    if (Call(&in.area, instance, readFunction, &x) != resultDone) std::abort();   // brings the board up
    for (auto _ : state) benchmark::DoNotOptimize(Call(&in.area, instance, readFunction, &x));
    benchmark::DoNotOptimize(value);
}

// Times the parse alone, with no read after it; the same record is handed in on every iteration.
void ParseGate(benchmark::State& state, const char* text, int function, int hostTypeOrSize) {
    Instance& in = Shared();
    GateRecord::ParseView parse{};
    parse.addressText = text;
    parse.hostType = hostTypeOrSize;
    parse.blockSize = hostTypeOrSize;
    for (auto _ : state) {
        if (Call(&in.area, instance, function, &parse) != resultDone) std::abort();
        benchmark::DoNotOptimize(parse);
    }
}

// A cold start reading a 200-line file, and the end that closes the instance mutex again.
void ColdStart200(benchmark::State& state) {
    char name[32];
    std::snprintf(name, sizeof name, "RARUR%02d.INT", coldStartInstance);
    BenchDirectory();
    FILE* from = std::fopen(InitFile200(), "r");
    FILE* to = std::fopen(name, "w");
    if (!from || !to) std::abort();
    // A line longer than 63 characters is copied in several pieces, so the copy still matches its
    // source.
    char line[64];
    while (std::fgets(line, sizeof line, from)) std::fputs(line, to);
    std::fclose(from);
    std::fclose(to);
    // Static because the library may run this function several times while it settles the
    // iteration count; all runs use one area.
    static InstanceArea area;
    StartParams start{};
    start.startTimeout = 10;
    for (auto _ : state) {
        if (Call(&area, coldStartInstance, 1, &start) != resultDone) std::abort();
        // Start and end are timed as a pair, so each start follows a finished end.
        Call(&area, coldStartInstance, 11, nullptr);
    }
    std::snprintf(name, sizeof name, "/SEMZEMPH%02d", coldStartInstance);
    shm_unlink(name);
}
}

BENCHMARK_CAPTURE(Read, commstate, "$01commstate", functionSingleParse, 0)->Name("CommStateRead");
BENCHMARK_CAPTURE(Read, int16, "A301005", functionSingleParse, hostTypeInt16a)->Name("SingleReadInt16");
// The full blocks all carry 236 bytes: 236 x 1, 118 x 2 or 59 x 4.
BENCHMARK_CAPTURE(Read, b1, "A101000", functionBlockParse, 236)->Name("BlockRead/bool x236");
BENCHMARK_CAPTURE(Read, b2, "A201000", functionBlockParse, 236)->Name("BlockRead/int8 x236");
BENCHMARK_CAPTURE(Read, b5, "A501000", functionBlockParse, 236)->Name("BlockRead/uint8 x236");
BENCHMARK_CAPTURE(Read, b3, "A301000", functionBlockParse, 118)->Name("BlockRead/int16 x118");
// Differs from the row above only in the letter, hence in swapping, so the two rows compare
// directly.
BENCHMARK_CAPTURE(Read, b3s, "B301000", functionBlockParse, 118)->Name("BlockRead/int16 x118 swapped");
BENCHMARK_CAPTURE(Read, b6, "A601000", functionBlockParse, 118)->Name("BlockRead/uint16 x118");
BENCHMARK_CAPTURE(Read, b6s, "B601000", functionBlockParse, 118)->Name("BlockRead/uint16 x118 swapped");
BENCHMARK_CAPTURE(Read, b4, "A401000", functionBlockParse, 59)->Name("BlockRead/int32 x59");
BENCHMARK_CAPTURE(Read, b4s, "B401000", functionBlockParse, 59)->Name("BlockRead/int32 x59 swapped");
BENCHMARK_CAPTURE(Read, b7, "A701000", functionBlockParse, 59)->Name("BlockRead/uint32 x59");
BENCHMARK_CAPTURE(Read, b7s, "B701000", functionBlockParse, 59)->Name("BlockRead/uint32 x59 swapped");
BENCHMARK_CAPTURE(Read, b8, "A801000", functionBlockParse, 59)->Name("BlockRead/float x59");
BENCHMARK_CAPTURE(Read, b8s, "B801000", functionBlockParse, 59)->Name("BlockRead/float x59 swapped");
// About half the elements of the next row, which helps tell the cost per float from the fixed cost
// of a call.
BENCHMARK_CAPTURE(Read, siemens30, "C801000", functionBlockParse, 30)->Name("BlockRead/Siemens x30");
BENCHMARK_CAPTURE(Read, siemens59, "C801000", functionBlockParse, 59)->Name("BlockRead/Siemens x59");
BENCHMARK_CAPTURE(ParseGate, single, "A301005", functionSingleParse, hostTypeInt16a)->Name("SingleParse");
BENCHMARK_CAPTURE(ParseGate, block, "B301000", functionBlockParse, 118)->Name("BlockParse");
BENCHMARK(ColdStart200)->Name("ColdStart200");
