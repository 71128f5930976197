// RARUR.DLL as it ships, measured under Windows (or Wine) on the benchmarks' card: the rows of
// the Linux bench that the issue names, each beside its floor measured in the same run, and
// their ratio, as a Markdown table; then every row alone, with three of Wine's own costs.
//   rarur_win_bench.exe [--quick] [--repetitions N] [--tsv FILE] [--driver FOLDER]
// The card library is the CIF32DLL.DLL beside this program, RARUR.DLL and TALPRO.DLL those of
// the driver's folder (by default the folder above). --quick runs every row briefly once, as
// the tests' smoke run; --tsv writes the ratio rows as tab-separated values too.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/win_floors.h"
#include "bench/win_libraries.h"
#include "bench/win_median_timer.h"
#include "codes.h"
#include "function_number.h"
#include "instance_area.h"

namespace {
// Numbers that no Windows test takes, for the smoke run beside them under one Wine server.
constexpr int readInstance = 44;
constexpr int coldStartInstance = readInstance + 1;

// A: FMS without swapping, C: FDL Siemens swapping (floats converted).
constexpr char initFile[] =
    "CARD=0\nSWAP=0\nCONVERT=1\n"
    "A = 1, 7, N, 0, 0\n"
    "B = 2, 7, N, 0, 1\n"
    "C = 3, 2, S, 0, 1\n";

struct Options {
    bool quick = false;
    int repetitions = 5;
    const char* tsv = nullptr;
    std::string driverFolder;
};

struct Ratio {
    const char* label;
    const char* measured;
    std::vector<const char*> floor;   // the floor is the sum of these rows
    double target;
    const char* floorText;
};

const char* const mutexFloor = "Floor/NamedMutex";
const char* const put2 = "Floor/CardPutGet2";
const char* const put236 = "Floor/CardPutGet236";

const std::vector<Ratio> ratios = {
    {"CommStateRead", "CommStateRead", {mutexFloor}, 1.5, "named mutex"},
    {"SingleReadInt16", "SingleReadInt16", {mutexFloor, put2}, 2.5, "named mutex + card"},
    {"BlockRead/Siemens x59",
     "BlockRead/Siemens x59",
     {mutexFloor, put236, "Floor/SiemensFused59"},
     3,
     "named mutex + card + fused swap and conversion"},
    {"SingleParse", "SingleParse", {mutexFloor, "Floor/DigitScan"}, 3, "named mutex + digit scan"},
    {"ColdStart200",
     "ColdStart200",
     {"Floor/ReadInit200", "Floor/MapSharedObject"},
     3,
     "file read + shared-memory map"},
    // Under Wine a fresh mapping is a file of the server's made anew: what the cold start must do
    // at the least there, and the Linux floor does not hold.
    {"ColdStart200 vs creation",
     "ColdStart200",
     {"Floor/ReadInit200", "Wine/CreateMappedMutex"},
     0,
     "file read + named mutex and mapping created"},
};

ZemMainProc zemMain = nullptr;

struct Instance {
    InstanceArea area{};
    int number;
};

Options ParseOptions(int argc, char** argv);
void Require(bool ok, const char* what);
int32_t Call(Instance& instance, int function, void* params);
void StartReadInstance(Instance& instance);
GateRecord::ExchangeView ParseGate(Instance& instance, const char* text, int function, int hostTypeOrSize);
Batch ReadRow(Instance& instance, const char* text, int function, int hostTypeOrSize);
Batch ParseRow(Instance& instance, const char* text, int hostType);
Batch ColdStartRow();
void WriteFile(const char* name, const char* text);
double RowNanos(const std::vector<TimedRow>& rows, const std::string& name);
void PrintTables(const std::vector<TimedRow>& rows, const Options& options);
// The log is not wanted here, only its cost: each line is still formatted by the host runtime.
void DiscardLine(void*, int, const char*) {}
}

int main(int argc, char** argv) {
    // Plain line ends: the tables are read by scripts on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    const Options options = ParseOptions(argc, argv);
    DriverLibraries libraries;
    if (!LoadDriverLibraries(ProgramFolder(), options.driverFolder.c_str(), &libraries)) return 2;
    if (!SetLogSink(libraries, DiscardLine, nullptr)) return 2;
    zemMain = libraries.zemMain;
    CardCalls card;
    using FillProc = void (*)(const uint8_t*, uint32_t);
    auto fill = reinterpret_cast<FillProc>(reinterpret_cast<void*>(GetProcAddress(libraries.card, "BenchCardFill")));
    if (!FindCardCalls(libraries.card, &card) || fill == nullptr) {
        std::fprintf(stderr, "the CIF32DLL.DLL beside this program is not the benchmarks' card\n");
        return 2;
    }
    fill(VariedBytes(), blockBytes);
    BenchDirectory();

    static Instance reads{{}, readInstance};
    StartReadInstance(reads);
    std::vector<TimedRow> rows;
    auto add = [&rows](const char* name, Batch batch) { rows.push_back(TimedRow{name, std::move(batch), 0, {}}); };
    add("CommStateRead", ReadRow(reads, "$01commstate", functionSingleParse, 0));
    add("SingleReadInt16", ReadRow(reads, "A301005", functionSingleParse, hostTypeInt16a));
    add("BlockRead/Siemens x59", ReadRow(reads, "C801000", functionBlockParse, 59));
    add("SingleParse", ParseRow(reads, "A301005", hostTypeInt16a));
    add("ColdStart200", ColdStartRow());
    add(mutexFloor, NamedMutexFloor());
    add(put2, CardPutGetFloor(card, 2));
    add(put236, CardPutGetFloor(card, blockBytes));
    add("Floor/SiemensFused59", SiemensFusedFloor(59));
    add("Floor/DigitScan", DigitScanFloor());
    add("Floor/ReadInit200", ReadInitFloor(InitFile200()));
    add("Floor/MapSharedObject", MapSharedObjectFloor());
    add("Wine/SrwLock", SrwLockCost());
    add("Wine/QueryPerformanceCounter", CounterReadCost());
    add("Wine/CreateMappedMutex", CreateMappedMutexCost());
    // One of the cold start's 207 lines (each line of the file is echoed so), formatted by the
    // host runtime with msvcrt's vsnprintf and handed to the sink: the log's share of a cold start.
    using ErrProc = int (*)(int, const char*, ...);
    auto logLine = reinterpret_cast<ErrProc>(reinterpret_cast<void*>(GetProcAddress(libraries.talpro, "err")));
    Require(logLine != nullptr, "TALPRO.DLL's err");
    add("Wine/LogLine", BatchOf([logLine] { logLine(32, "RARUR> %s", "Q = 17, 7, P, 0, 1\n"); }));

    RunInterleaved(rows, options.quick ? 1 : options.repetitions, options.quick ? 0.002 : 0.1);
    Call(reads, functionEndZem, nullptr);
    PrintTables(rows, options);
    return 0;
}

namespace {
Options ParseOptions(int argc, char** argv) {
    Options options;
    options.driverFolder = std::string(ProgramFolder()) + "\\..";
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--quick") == 0)
            options.quick = true;
        else if (std::strcmp(argv[i], "--repetitions") == 0 && hasValue)
            options.repetitions = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--tsv") == 0 && hasValue)
            options.tsv = argv[++i];
        else if (std::strcmp(argv[i], "--driver") == 0 && hasValue)
            options.driverFolder = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: rarur_win_bench.exe [--quick] [--repetitions N] [--tsv FILE] [--driver FOLDER]\n");
            std::exit(2);
        }
    }
    if (options.repetitions < 1) options.repetitions = 1;
    return options;
}

// A driver call that fails stops the run: a figure of a failing path would be no figure.
int32_t Call(Instance& instance, int function, void* params) {
    CallRecord call{};
    call.area = &instance.area;
    call.function = function;
    call.instance = instance.number;
    call.params = params;
    return zemMain(&call);
}

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

// The first read brings the board up, with the driver's five-second pause after it, once.
void StartReadInstance(Instance& instance) {
    char name[32];
    std::snprintf(name, sizeof name, "RARUR%02d.INT", instance.number);
    WriteFile(name, initFile);
    StartParams start{};
    start.startTimeout = 10;
    Require(Call(instance, functionColdStart, &start) == resultDone, "the cold start of the reads' instance");
    GateRecord::ExchangeView x = ParseGate(instance, "A301005", functionSingleParse, hostTypeInt16a);
    alignas(8) uint8_t value[8] = {};
    x.value = value;
    Require(Call(instance, functionSingleRead, &x) == resultDone, "the bring-up's read");
}

GateRecord::ExchangeView ParseGate(Instance& instance, const char* text, int function, int hostTypeOrSize) {
    GateRecord::ParseView parse{};
    parse.addressText = text;
    parse.hostType = hostTypeOrSize;
    parse.blockSize = hostTypeOrSize;
    Require(Call(instance, function, &parse) == resultDone, text);
    GateRecord::ExchangeView x{};
    x.cr = parse.cr;
    x.memtype = parse.memtype;
    x.objAddr = parse.objAddr;
    x.bit = parse.bit;
    x.count = function == functionBlockParse ? hostTypeOrSize : 1;
    return x;
}

Batch ReadRow(Instance& instance, const char* text, int function, int hostTypeOrSize) {
    // The row's value buffer, 8-byte aligned, for the process's life.
    auto* value = new uint64_t[2 * blockBytes / sizeof(uint64_t)]();
    GateRecord::ExchangeView x = ParseGate(instance, text, function, hostTypeOrSize);
    x.value = value;
    const int read = function == functionBlockParse ? functionBlockRead : functionSingleRead;
    Require(Call(instance, read, &x) == resultDone, text);
    return BatchOf([&instance, x, read]() mutable {
        if (Call(instance, read, &x) != resultDone) Require(false, "a read");
    });
}

Batch ParseRow(Instance& instance, const char* text, int hostType) {
    return BatchOf([&instance, text, hostType] {
        GateRecord::ParseView parse{};
        parse.addressText = text;
        parse.hostType = hostType;
        if (Call(instance, functionSingleParse, &parse) != resultDone) Require(false, "a parse");
    });
}

// A cold start reading a 200-line file, and the end that closes the instance mutex again, beside
// the reads' instance on the same card (as in the Linux bench's full run).
Batch ColdStartRow() {
    char name[32];
    std::snprintf(name, sizeof name, "RARUR%02d.INT", coldStartInstance);
    FILE* from = std::fopen(InitFile200(), "rb");
    Require(from != nullptr, "the 200-line file");
    std::string text;
    char line[64];
    while (std::fgets(line, sizeof line, from)) text += line;
    std::fclose(from);
    WriteFile(name, text.c_str());
    static Instance instance{{}, coldStartInstance};
    return BatchOf([] {
        StartParams start{};
        start.startTimeout = 10;
        if (Call(instance, functionColdStart, &start) != resultDone) Require(false, "a cold start");
        Call(instance, functionEndZem, nullptr);
    });
}

void WriteFile(const char* name, const char* text) {
    FILE* f = std::fopen(name, "wb");
    Require(f != nullptr && std::fputs(text, f) >= 0, name);
    std::fclose(f);
}

double RowNanos(const std::vector<TimedRow>& rows, const std::string& name) {
    for (const TimedRow& row : rows)
        if (row.name == name) return MedianOf(row.nsPerCall);
    return 0;
}

void PrintTables(const std::vector<TimedRow>& rows, const Options& options) {
    FILE* tsv = options.tsv ? std::fopen(options.tsv, "wb") : nullptr;
    if (options.tsv && tsv == nullptr) std::fprintf(stderr, "cannot write %s\n", options.tsv);
    std::printf("| figure | ns | floor ns | ratio | target | floor |\n|---|---:|---:|---:|---:|---|\n");
    for (const Ratio& r : ratios) {
        const double measured = RowNanos(rows, r.measured);
        double floor = 0;
        for (const char* part : r.floor) floor += RowNanos(rows, part);
        if (measured <= 0 || floor <= 0) continue;
        char target[16] = "";
        if (r.target > 0) std::snprintf(target, sizeof target, "<= %.1f", r.target);
        std::printf("| %s | %.1f | %.1f | %.2f | %s | %s |\n", r.label, measured, floor, measured / floor, target,
                    r.floorText);
        if (tsv)
            std::fprintf(tsv, "%s\t%.1f\t%.1f\t%.2f\t%s\t%s\n", r.label, measured, floor, measured / floor, target,
                         r.floorText);
    }
    if (tsv) std::fclose(tsv);
    // Every row with the spread of its repetitions, so that a reader sees how steady it was.
    std::printf("\n| row | median ns | fastest | slowest | calls a repetition |\n|---|---:|---:|---:|---:|\n");
    for (const TimedRow& row : rows) {
        std::vector<double> sorted = row.nsPerCall;
        std::sort(sorted.begin(), sorted.end());
        std::printf("| %s | %.1f | %.1f | %.1f | %llu |\n", row.name.c_str(), MedianOf(row.nsPerCall), sorted.front(),
                    sorted.back(), static_cast<unsigned long long>(row.callsPerRepetition));
    }
    std::printf("\n%d repetitions a row, taken in turn\n", options.quick ? 1 : options.repetitions);
}
}
