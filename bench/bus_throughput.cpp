// Throughput of the simulated card's bus at 12 Mbit/s: 1, 2, 4 and 8 processes reading as fast
// as they can, 2-byte values and 236-byte blocks, straight on the card and through ZemMain,
// each process on a card (and instance) of its own or all on one. A figure is the aggregate
// reads per second as a share of what the bus (or the buses) carry, and the slowest process
// against the fastest. Usage: bus_throughput [seconds per row, default 1]
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "bench/bus_bench_clock.h"
#include "bench/bus_plant.h"
#include "cif_api.h"
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "platform/clock.h"
#include "sim/bus_timing.h"
#include "sim/control.h"
#include "zem_main.h"
#include "function_number.h"

namespace {
constexpr int maxProcesses = 8;
constexpr int maxTimings = 1 << 17;
constexpr int firstInstance = 80;
constexpr uint8_t cr = 1;
constexpr uint16_t wordIndex = 10, blockIndex = 11;

enum class Path { Card, Driver };

struct Row {
    Path path;
    bool oneCard;   // every process on one card (and, through the driver, one instance)
    int processes;
    bool block;
    bool polite;    // after each call, lets another process take the instance mutex first
};

// One exchange as the card saw it from this process: the put called, the get returned.
struct Timing {
    uint64_t putMicros;
    uint64_t gotMicros;
    int32_t process;
};

struct ProcessResult {
    uint64_t reads;
    uint64_t failures;
    uint64_t driverSleeps;
    uint64_t timings;
    uint64_t longestCallMicros;
    uint64_t mutexTimeouts;   // calls that gave up waiting for the instance mutex
};

struct Board {
    std::atomic<int> ready;
    std::atomic<int> go;
    std::atomic<uint64_t> puts;  // requests put by every process of the row
    uint64_t startMicros;
    uint64_t endMicros;
    ProcessResult results[maxProcesses];
};

struct Figures {
    double readsPerSecond = 0;
    double busShare = 0;
    double slowestToFastest = 0;
    double cpuShare = 0;
    uint64_t longestCallMicros = 0;
    uint64_t mutexTimeouts = 0;
    std::string note;
};

Board* board = nullptr;
Timing* timings = nullptr;  // maxTimings per process
int self = 0;
uint64_t* timingCount = nullptr;
uint64_t putAt = 0;
uint64_t mutexTimeouts = 0;

Figures RunRow(const Row& row, double seconds);
void RunProcess(const Row& row, int index, double seconds);
bool ReadStraight(bool block, uint8_t number);
void Note(uint64_t put, uint64_t got);
void LetAnotherTakeTheMutex();
std::string Lateness(const Row& row);
std::string HandOver(int processes);
uint64_t BusMicrosOf(bool block);
double Percentile(std::vector<double> values, double p);
std::string Namespace(int index);
}  // namespace

// The driver's log is not wanted here: a failed read is counted instead, and a wait for the
// instance mutex that timed out apart.
extern "C" int talpro_err(int, const char* format, ...) {
    if (std::strncmp(format, "RARUR> ReqSem() TIMEOUT", 23) == 0) ++mutexTimeouts;
    return 0;
}

// Through the driver the card's put and get are seen by these wrappers (the link wraps the two
// symbols), so that the hand-over of the instance mutex can be measured between processes.
extern "C" short CIF_API __real_DevPutMessage(unsigned short, CifMessage*, uint32_t);
extern "C" short CIF_API __real_DevGetMessage(unsigned short, unsigned short, CifMessage*, uint32_t);
extern "C" short CIF_API __wrap_DevPutMessage(unsigned short card, CifMessage* message, uint32_t timeoutMs) {
    putAt = NowMicros();
    board->puts.fetch_add(1, std::memory_order_relaxed);
    return __real_DevPutMessage(card, message, timeoutMs);
}
extern "C" short CIF_API __wrap_DevGetMessage(unsigned short card, unsigned short size, CifMessage* message,
                                              uint32_t timeoutMs) {
    short rc = __real_DevGetMessage(card, size, message, timeoutMs);
    Note(putAt, NowMicros());
    return rc;
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (seconds <= 0) seconds = 1.0;
    char dir[] = "/tmp/rarur-busbench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;
    std::ofstream("plant.toml") << plantText;
    setenv("CIFSIM_PLANT", (std::string(dir) + "/plant.toml").c_str(), 1);
    void* shared = mmap(nullptr, sizeof(Board) + sizeof(Timing) * maxTimings * maxProcesses, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    board = static_cast<Board*>(shared);
    timings = reinterpret_cast<Timing*>(static_cast<char*>(shared) + sizeof(Board));

    std::printf("Bus time at 12 Mbit/s: 2-byte read %llu us, 236-byte block read %llu us; %.1f s a row.\n",
                static_cast<unsigned long long>(BusMicrosOf(false)), static_cast<unsigned long long>(BusMicrosOf(true)),
                seconds);
    std::printf("Through the driver a 10 ms mailbox timeout (the instance mutex waited for 300 ms).\n");
    std::printf("%-7s %-11s %5s %4s %12s %8s %10s %6s %11s %8s  %s\n", "path", "cards", "bytes", "proc", "reads/s",
                "of bus", "slow/fast", "cpu", "longest us", "mutex to", "reply lateness or hand-over (median / p99 / max, us)");
    struct Kind {
        Path path;
        bool oneCard;
        bool polite;
        const char* name;
    };
    const Kind kinds[] = {{Path::Card, false, false, "own"},        {Path::Card, true, false, "one"},
                          {Path::Driver, false, false, "own"},      {Path::Driver, true, true, "one"},
                          {Path::Driver, true, false, "one greedy"}};
    for (const Kind& kind : kinds)
        for (bool block : {false, true})
            for (int n : {1, 2, 4, 8}) {
                    if (kind.oneCard && n == 1) continue;  // the same as a card of its own
                    Row row{kind.path, kind.oneCard, n, block, kind.polite};
                    Figures f = RunRow(row, seconds);
                    char ratio[16];
                    if (f.slowestToFastest > 0) std::snprintf(ratio, sizeof ratio, "%.2f", f.slowestToFastest);
                    else std::snprintf(ratio, sizeof ratio, "starved");  // a process did no read at all
                    std::printf("%-7s %-11s %5d %4d %12.0f %7.1f%% %10s %5.0f%% %11llu %8llu  %s\n",
                                kind.path == Path::Card ? "card" : "driver", kind.name,
                                block ? 2 * blockElements : 2, n, f.readsPerSecond, 100 * f.busShare, ratio,
                                100 * f.cpuShare, static_cast<unsigned long long>(f.longestCallMicros),
                                static_cast<unsigned long long>(f.mutexTimeouts), f.note.c_str());
                    std::fflush(stdout);
                }
    for (int i = 0; i < maxProcesses; ++i) {
        std::string mutex = "/SEMZEMPH" + std::to_string(firstInstance + i);
        shm_unlink(mutex.c_str());
    }
    std::remove("plant.toml");
    if (chdir("/") == 0) rmdir(dir);
    return 0;
}

namespace {
Figures RunRow(const Row& row, double seconds) {
    std::memset(static_cast<void*>(board), 0, sizeof(Board));
    std::vector<pid_t> children;
    for (int i = 0; i < row.processes; ++i) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            RunProcess(row, i, seconds);
            _exit(0);
        }
        children.push_back(pid);
    }
    while (board->ready.load() < row.processes) SleepMicros(1000, ClockUser::Card);
    board->startMicros = NowMicros() + 10000;
    board->endMicros = board->startMicros + static_cast<uint64_t>(seconds * 1e6);
    board->go.store(1);
    double cpuSeconds = 0;
    for (pid_t pid : children) {
        int status = 0;
        rusage use{};
        wait4(pid, &status, 0, &use);
        cpuSeconds += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                      static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }
    Figures f;
    uint64_t total = 0, slowest = ~uint64_t{0}, fastest = 0, failures = 0, sleeps = 0;
    for (int i = 0; i < row.processes; ++i) {
        const ProcessResult& r = board->results[i];
        total += r.reads;
        slowest = std::min(slowest, r.reads);
        fastest = std::max(fastest, r.reads);
        failures += r.failures;
        sleeps += r.driverSleeps;
        f.longestCallMicros = std::max(f.longestCallMicros, r.longestCallMicros);
        f.mutexTimeouts += r.mutexTimeouts;
    }
    double buses = row.oneCard ? 1 : row.processes;
    f.readsPerSecond = static_cast<double>(total) / seconds;
    f.busShare = f.readsPerSecond / (buses * 1e6 / static_cast<double>(BusMicrosOf(row.block)));
    f.slowestToFastest = slowest == 0 ? 0 : static_cast<double>(fastest) / static_cast<double>(slowest);
    f.cpuShare = cpuSeconds / (seconds * row.processes);  // preparation included; it is short
    if (row.path == Path::Card && !row.oneCard && row.processes == 1) f.note = Lateness(row);
    if (row.path == Path::Driver && row.oneCard) f.note = HandOver(row.processes);
    if (failures != 0 || sleeps != 0)
        f.note += " FAILED reads " + std::to_string(failures) + ", driver sleeps " + std::to_string(sleeps);
    return f;
}

void RunProcess(const Row& row, int index, double seconds) {
    self = index;
    timingCount = &board->results[index].timings;
    setenv("CIFSIM_NAMESPACE", Namespace(row.oneCard ? 0 : index).c_str(), 1);
    ProcessResult& result = board->results[index];
    InstanceArea area{};
    CallRecord call{};
    GateRecord::ExchangeView gate{};
    alignas(8) uint8_t value[512] = {};
    auto zem = [&](int function, void* params) {
        call.area = &area;
        call.function = function;
        call.instance = firstInstance + (row.oneCard ? 0 : index);
        call.params = params;
        return ZemMain(&call);
    };
    // One process after the other, so that a bring-up's reset drops no reply of another.
    while (board->ready.load() != index) SleepMicros(200, ClockUser::Card);
    if (row.path == Path::Card) {
        if (DevOpenDriver(0) != 0 || DevInitBoard(0, nullptr) != 0) ++result.failures;
    } else {
        StartParams start{};
        start.startTimeout = 1;  // 10 ms
        zem(functionColdStart, &start);           // no initialization file: card 0, letter A on CR 1, FMS
        GateRecord::ParseView parse{};
        parse.addressText = row.block ? "A301100" : "A601000";
        parse.hostType = row.block ? blockElements : hostTypeInt16a;
        parse.blockSize = blockElements;
        if (zem(row.block ? functionBlockParse : functionSingleParse, &parse) != resultDone) ++result.failures;
        gate.cr = parse.cr;
        gate.memtype = parse.memtype;
        gate.objAddr = parse.objAddr;
        gate.bit = parse.bit;
        gate.count = row.block ? blockElements : 1;
        gate.value = value;
        if (zem(row.block ? functionBlockRead : functionSingleRead, &gate) != resultDone) ++result.failures;  // brings the board up
    }
    board->ready.fetch_add(1);
    while (board->go.load() == 0) SleepMicros(200, ClockUser::Card);
    while (NowMicros() < board->startMicros) {
    }
    *timingCount = 0;
    uint64_t sleepsBefore = DriverSleepCount();
    uint8_t number = 0;
    uint64_t reads = 0;
    mutexTimeouts = 0;
    uint64_t longest = 0;
    while (NowMicros() < board->endMicros) {
        bool ok = true;
        const uint64_t called = NowMicros();
        if (row.path == Path::Card) {
            ok = ReadStraight(row.block, number++);
            Note(called, NowMicros());
        } else {
            ok = zem(row.block ? functionBlockRead : functionSingleRead, &gate) == resultDone;
        }
        longest = std::max(longest, NowMicros() - called);
        // Only reads done within the row count, so that the last one started does not.
        if (!ok) ++result.failures;
        else if (NowMicros() <= board->endMicros) ++reads;
        if (row.polite) LetAnotherTakeTheMutex();
    }
    result.reads = reads;
    result.longestCallMicros = longest;
    result.mutexTimeouts = mutexTimeouts;
    result.driverSleeps = DriverSleepCount() - sleepsBefore;
    if (row.path == Path::Driver) zem(functionEndZem, nullptr);
    else {
        DevExitBoard(0);
        DevCloseDriver(0);
    }
    (void)seconds;
}

bool ReadStraight(bool block, uint8_t number) {
    CifMessage request{};
    request.receiver = 1;
    request.sender = 16;
    request.number = number;
    request.command = cifCommandRequest;
    request.length = 8;
    const uint8_t head[8] = {cr, 0, static_cast<uint8_t>(block ? blockIndex : wordIndex), 0, 0,
                             static_cast<uint8_t>(block ? blockElements : 1),
                             static_cast<uint8_t>(block ? cifsim::typeInt16 : cifsim::typeUint16), cifServiceRead};
    std::memcpy(request.data, head, sizeof head);
    CifMessage reply{};
    return __real_DevPutMessage(0, &request, 1000) == 0 &&
           __real_DevGetMessage(0, sizeof reply, &reply, 1000) == 0 && reply.f == 0;
}

void Note(uint64_t put, uint64_t got) {
    if (timingCount == nullptr || *timingCount >= maxTimings) return;
    timings[self * maxTimings + static_cast<int>(*timingCount)] = Timing{put, got, self};
    ++*timingCount;
}

// A host with work between its calls leaves a gap after each; this one waits until another
// process has put its request, or 200 us.
void LetAnotherTakeTheMutex() {
    uint64_t seen = board->puts.load();
    uint64_t until = NowMicros() + 200;
    while (board->puts.load() == seen && NowMicros() < until) {
        __builtin_ia32_pause();
    }
}

// How much later than its bus time a lone process's reply came back.
std::string Lateness(const Row& row) {
    std::vector<double> late;
    uint64_t bus = BusMicrosOf(row.block);
    for (uint64_t i = 0; i < board->results[0].timings; ++i) {
        const Timing& t = timings[i];
        late.push_back(static_cast<double>(t.gotMicros - t.putMicros) - static_cast<double>(bus));
    }
    if (late.empty()) return "";
    char text[120];
    std::snprintf(text, sizeof text, "late %.0f / %.0f / %.0f", Percentile(late, 0.5), Percentile(late, 0.99),
                  Percentile(late, 1.0));
    return text;
}

// From the get that ended one process's exchange to the put of the next process's: the release
// and take of the instance mutex, with the driver's own work around the exchange.
std::string HandOver(int processes) {
    std::vector<Timing> all;
    for (int p = 0; p < processes; ++p)
        for (uint64_t i = 0; i < board->results[p].timings; ++i) all.push_back(timings[p * maxTimings + static_cast<int>(i)]);
    std::sort(all.begin(), all.end(), [](const Timing& a, const Timing& b) { return a.putMicros < b.putMicros; });
    std::vector<double> gaps;
    size_t changes = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].process == all[i - 1].process || all[i].putMicros < all[i - 1].gotMicros) continue;
        ++changes;
        gaps.push_back(static_cast<double>(all[i].putMicros - all[i - 1].gotMicros));
    }
    if (gaps.empty()) return "no hand-over";
    char text[160];
    std::snprintf(text, sizeof text, "hand-over %.0f / %.0f / %.0f, %.0f%% of exchanges change process",
                  Percentile(gaps, 0.5), Percentile(gaps, 0.99), Percentile(gaps, 1.0),
                  100.0 * static_cast<double>(changes) / static_cast<double>(all.size()));
    return text;
}

uint64_t BusMicrosOf(bool block) { return cifsim::BusTimeMicros(baudRate, 8, block ? 8 + 2 * blockElements : 10); }

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Only card numbers 0 to 3 exist, so each process gets a card of its own in a namespace of its own.
std::string Namespace(int index) {
    return "busbench-" + std::to_string(getppid()) + "-" + std::to_string(index);
}
}  // namespace
