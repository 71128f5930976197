// Greedy processes on one instance of RARUR.DLL under Windows (or Wine): 1, 4 and 8 processes
// reading as fast as they can through one instance on the simulated card at 12 Mbit/s, so that
// every call after the first waits for the instance mutex, a named Win32 mutex. Each row gives
// the aggregate reads per second as a share of what the bus carries, the fastest process's reads
// against the slowest's, the processor time per process, the longest single call of any
// process, the calls that gave up waiting for the mutex and the reads that failed otherwise.
// A first row puts and takes the reads on the card itself, without the driver: what the
// simulated card costs under Wine, beside what the driver adds to it.
//   rarur_win_fairness.exe [seconds per row, default 3] [--driver FOLDER]
// RARUR.DLL, TALPRO.DLL and the simulated CIF32DLL.DLL come from the driver's folder (by default
// the folder above this program). The driver's five-second pause after a board's bring-up is
// skipped, as in the Linux tool: each process opens the card itself and marks its board up.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bus_plant.h"
#include "bench/win_libraries.h"
#include "bench/win_median_timer.h"
#include "cif_api.h"
#include "codes.h"
#include "function_number.h"
#include "instance_area.h"
#include "sim/bus_timing.h"

namespace {
constexpr int maxProcesses = 8;
constexpr int instanceNumber = 46;   // no Windows test takes it
constexpr int endOfRows = -1;

struct Row {
    int processes;
    bool block;
    bool straight;   // on the card itself, without the driver: what the card costs under Wine
};
const Row rows[] = {{1, false, true}, {1, false, false}, {4, false, false}, {8, false, false}, {8, true, false}};

struct ProcessResult {
    int64_t reads;
    int64_t failures;        // reads that did not return done, mutex timeouts among them
    int64_t mutexTimeouts;   // calls that gave up waiting for the instance mutex
    int64_t longestCallTicks;
    int64_t cpuHundredNanos;
};

// Shared by the parent and its children through a named mapping.
struct Board {
    volatile LONG ready;   // children started and through their first read
    volatile LONG row;     // the row under way (its number from 1), or endOfRows
    volatile LONG done;    // children through the row under way
    LONG processes;
    LONG block;
    LONG straight;
    int64_t startTicks;
    int64_t endTicks;
    ProcessResult results[maxProcesses];
};

int RunParent(double seconds, const std::string& driverFolder);
int RunChild(int index, const char* boardName, const char* driverFolder);
Board* MapBoard(const char* name, bool create);
bool StartChild(int index, const char* boardName, const std::string& driverFolder, PROCESS_INFORMATION* child);
void PrintRow(const Row& row, const Board& board, double seconds);
int64_t NowTicks();
int64_t TicksPerSecond();
int64_t CpuHundredNanos();
std::string TempFolder();
}

int main(int argc, char** argv) {
    // Plain line ends: the tables are read by scripts on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return RunChild(std::atoi(argv[2]), argv[3], argv[4]);
    double seconds = 3;
    std::string driverFolder = std::string(ProgramFolder()) + "\\..";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--driver") == 0 && i + 1 < argc)
            driverFolder = argv[++i];
        else if (std::atof(argv[i]) > 0)
            seconds = std::atof(argv[i]);
        else {
            std::fprintf(stderr, "usage: rarur_win_fairness.exe [seconds per row] [--driver FOLDER]\n");
            return 2;
        }
    }
    return RunParent(seconds, driverFolder);
}

namespace {
int RunParent(double seconds, const std::string& driverFolder) {
    const std::string folder = TempFolder();
    const std::string plant = folder + "\\plant.toml";
    FILE* f = std::fopen(plant.c_str(), "wb");
    if (f == nullptr || std::fputs(plantText, f) < 0) return 1;
    std::fclose(f);
    // The children inherit the card's plant, a card of this run's own and no kept values.
    SetEnvironmentVariableA("CIFSIM_PLANT", plant.c_str());
    SetEnvironmentVariableA("CIFSIM_NAMESPACE", ("winfair-" + std::to_string(GetCurrentProcessId())).c_str());
    SetEnvironmentVariableA("CIFSIM_STATE_DIR", folder.c_str());
    const std::string boardName = "Local\\rarur-winfair-" + std::to_string(GetCurrentProcessId());
    Board* board = MapBoard(boardName.c_str(), true);
    if (board == nullptr) return 1;

    PROCESS_INFORMATION children[maxProcesses] = {};
    int started = 0;
    for (; started < maxProcesses; ++started)
        if (!StartChild(started, boardName.c_str(), driverFolder, &children[started])) break;
    const DWORD readyBy = GetTickCount() + 60000;
    while (started == maxProcesses && board->ready < maxProcesses && GetTickCount() < readyBy) Sleep(10);
    int status = 0;
    if (board->ready < maxProcesses) {
        std::fprintf(stderr, "only %ld of %d processes came up\n", board->ready, maxProcesses);
        status = 1;
    } else {
        std::printf(
            "Bus time at 12 Mbit/s: 2-byte read %llu us, 236-byte block read %llu us; %.1f s a row; a 10 ms "
            "mailbox timeout (the instance mutex waited for 300 ms).\n\n",
            static_cast<unsigned long long>(cifsim::BusTimeMicros(baudRate, 8, 10)),
            static_cast<unsigned long long>(cifsim::BusTimeMicros(baudRate, 8, 8 + 2 * blockElements)), seconds);
        std::printf(
            "| path | bytes | processes | reads/s | of bus | slowest/fastest | cpu per process | longest call us | "
            "mutex timeouts | failed reads |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const Row& row : rows) {
            std::memset(board->results, 0, sizeof board->results);
            board->processes = row.processes;
            board->block = row.block;
            board->straight = row.straight;
            board->startTicks = NowTicks() + TicksPerSecond() / 20;
            board->endTicks = board->startTicks + static_cast<int64_t>(seconds * static_cast<double>(TicksPerSecond()));
            InterlockedExchange(&board->done, 0);
            InterlockedIncrement(&board->row);
            // A process that died in the row would leave it unfinished for ever.
            const DWORD finishBy = GetTickCount() + static_cast<DWORD>(seconds * 1000) + 30000;
            while (board->done < row.processes && static_cast<LONG>(GetTickCount() - finishBy) < 0) Sleep(10);
            if (board->done < row.processes) {
                std::fprintf(stderr, "only %ld of %d processes finished the row\n", board->done, row.processes);
                status = 1;
                break;
            }
            PrintRow(row, *board, seconds);
            std::fflush(stdout);
        }
    }
    InterlockedExchange(&board->row, endOfRows);
    for (int i = 0; i < started; ++i) {
        if (WaitForSingleObject(children[i].hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(children[i].hProcess, 1);
        CloseHandle(children[i].hProcess);
        CloseHandle(children[i].hThread);
    }
    DeleteFileA(plant.c_str());
    RemoveDirectoryA(folder.c_str());
    return status;
}

struct CardFunctions {
    short(CIF_API* open)(unsigned short card);
    short(CIF_API* init)(unsigned short card, void* reserved);
    short(CIF_API* put)(unsigned short card, CifMessage* message, uint32_t timeoutMs);
    short(CIF_API* get)(unsigned short card, unsigned short size, CifMessage* message, uint32_t timeoutMs);
} card;

template <typename Function>
bool Find(HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *function != nullptr;
}

bool FindCard(HMODULE module) {
    return Find(module, "DevOpenDriver", &card.open) && Find(module, "DevInitBoard", &card.init) &&
           Find(module, "DevPutMessage", &card.put) && Find(module, "DevGetMessage", &card.get);
}

// The 2-byte read put and taken on the card itself, as the driver puts it.
bool ReadStraight(uint8_t number) {
    constexpr uint8_t cr = 1, wordIndex = 10, typeUint16 = 6;
    CifMessage request{};
    request.receiver = 1;
    request.sender = 16;
    request.number = number;
    request.command = cifCommandRequest;
    request.length = 8;
    const uint8_t head[8] = {cr, 0, wordIndex, 0, 0, 1, typeUint16, cifServiceRead};
    std::memcpy(request.data, head, sizeof head);
    CifMessage reply{};
    return card.put(0, &request, 1000) == 0 && card.get(0, sizeof reply, &reply, 1000) == 0 && reply.f == 0;
}

int64_t mutexTimeouts = 0;
void CountMutexTimeout(void*, int, const char* text) {
    if (std::strncmp(text, "RARUR> ReqSem() TIMEOUT", 23) == 0) ++mutexTimeouts;
}

int RunChild(int index, const char* boardName, const char* driverFolder) {
    Board* board = MapBoard(boardName, false);
    DriverLibraries libraries;
    if (board == nullptr || index < 0 || index >= maxProcesses) return 1;
    if (!LoadDriverLibraries(driverFolder, driverFolder, &libraries) ||
        !SetLogSink(libraries, CountMutexTimeout, nullptr))
        return 1;
    if (!FindCard(libraries.card) || card.open(0) != 0 || card.init(0, nullptr) != 0) return 1;

    InstanceArea area{};
    auto zem = [&](int function, void* params) {
        CallRecord call{};
        call.area = &area;
        call.function = function;
        call.instance = instanceNumber;
        call.params = params;
        return libraries.zemMain(&call);
    };
    StartParams start{};
    start.startTimeout = 1;   // 10 ms; no initialization file: card 0, letter A on CR 1, FMS
    if (zem(functionColdStart, &start) != resultDone) return 1;
    area.boardReady = 1;   // the card is open and initialized; the pause is skipped
    alignas(8) uint8_t value[2 * blockElements] = {};
    GateRecord::ExchangeView gates[2] = {};
    for (int block = 0; block < 2; ++block) {
        GateRecord::ParseView parse{};
        parse.addressText = block ? "A301100" : "A601000";
        parse.hostType = block ? blockElements : hostTypeInt16a;
        parse.blockSize = blockElements;
        if (zem(block ? functionBlockParse : functionSingleParse, &parse) != resultDone) return 1;
        GateRecord::ExchangeView& gate = gates[block];
        gate.cr = parse.cr;
        gate.memtype = parse.memtype;
        gate.objAddr = parse.objAddr;
        gate.bit = parse.bit;
        gate.count = block ? blockElements : 1;
        gate.value = value;
        if (zem(block ? functionBlockRead : functionSingleRead, &gate) != resultDone) return 1;
    }
    InterlockedIncrement(&board->ready);

    LONG seen = 0;
    for (;;) {
        while (board->row == seen) Sleep(1);
        seen = board->row;
        if (seen == endOfRows) break;
        if (index >= board->processes) continue;
        const bool block = board->block != 0;
        const bool straight = board->straight != 0;
        const int function = block ? functionBlockRead : functionSingleRead;
        uint8_t number = 0;
        ProcessResult result{};
        mutexTimeouts = 0;
        const int64_t cpuBefore = CpuHundredNanos();
        while (NowTicks() < board->startTicks) {}
        for (;;) {
            const int64_t called = NowTicks();
            if (called >= board->endTicks) break;
            const bool ok = straight ? ReadStraight(number++) : zem(function, &gates[block]) == resultDone;
            const int64_t returned = NowTicks();
            result.longestCallTicks = std::max(result.longestCallTicks, returned - called);
            // Only reads done within the row count, so that the last one started does not.
            if (!ok)
                ++result.failures;
            else if (returned <= board->endTicks)
                ++result.reads;
        }
        result.cpuHundredNanos = CpuHundredNanos() - cpuBefore;
        result.mutexTimeouts = mutexTimeouts;
        board->results[index] = result;
        InterlockedIncrement(&board->done);
    }
    zem(functionEndZem, nullptr);
    return 0;
}

Board* MapBoard(const char* name, bool create) {
    HANDLE mapping = create ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Board), name)
                            : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) return nullptr;
    // The view keeps the mapping; the handle stays open for the process's life all the same.
    return static_cast<Board*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board)));
}

bool StartChild(int index, const char* boardName, const std::string& driverFolder, PROCESS_INFORMATION* child) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return false;
    std::string command = "\"" + std::string(program) + "\" --child " + std::to_string(index) + " " + boardName +
                          " \"" + driverFolder + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, child)) {
        std::fprintf(stderr, "could not start process %d, error %lu\n", index, GetLastError());
        return false;
    }
    return true;
}

void PrintRow(const Row& row, const Board& board, double seconds) {
    int64_t total = 0, slowest = INT64_MAX, fastest = 0, timeouts = 0, failures = 0, longest = 0, cpu = 0;
    for (int i = 0; i < row.processes; ++i) {
        const ProcessResult& r = board.results[i];
        total += r.reads;
        slowest = std::min(slowest, r.reads);
        fastest = std::max(fastest, r.reads);
        timeouts += r.mutexTimeouts;
        failures += r.failures;
        longest = std::max(longest, r.longestCallTicks);
        cpu += r.cpuHundredNanos;
    }
    const double busMicros =
        static_cast<double>(cifsim::BusTimeMicros(baudRate, 8, row.block ? 8 + 2 * blockElements : 10));
    const double readsPerSecond = static_cast<double>(total) / seconds;
    char ratio[16];
    if (slowest > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(fastest) / static_cast<double>(slowest));
    else
        std::snprintf(ratio, sizeof ratio, "starved");   // a process did no read at all
    std::printf("| %s | %d | %d | %.0f | %.1f %% | %s | %.0f %% | %.0f | %lld | %lld |\n",
                row.straight ? "card" : "driver", row.block ? 2 * blockElements : 2, row.processes, readsPerSecond,
                100 * readsPerSecond * busMicros / 1e6, ratio,
                100 * static_cast<double>(cpu) / 1e7 / (seconds * row.processes), CounterNanos(longest) / 1000,
                static_cast<long long>(timeouts), static_cast<long long>(failures - timeouts));
}

int64_t NowTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t TicksPerSecond() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The process's user and kernel time, in units of 100 ns.
int64_t CpuHundredNanos() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto value = [](const FILETIME& t) {
        return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    };
    return value(kernel) + value(user);
}

std::string TempFolder() {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) std::exit(1);
    std::string folder = std::string(temp) + "rarur-winfair-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) std::exit(1);
    return folder;
}
}
