// reply_wait_probe: what a wait for a reply of the simulated card costs the waiting process, and
// how late the reply comes, on the real clock (Linux).
//   reply_wait_probe card PROCESSES BYTES [SECONDS [BAUD]]
//       PROCESSES processes on one shared card at BAUD bit/s (default 12000000), taking turns
//       by a process-shared mutex held over the put and the get (as the driver's instance mutex
//       is), reading BYTES (2 or 236) bytes again and again for SECONDS (default 1).
//   reply_wait_probe sleep KIND [MICROS [ROUNDS]]
//       the floor: a bare loop of ROUNDS (default 20000) sleeps of MICROS (default 47): "exact"
//       the card's sleep without the timer slack, "coarse" a plain sleep of the clock seam, and
//       the other ways a sleep could be made, for comparison: "timerfd-kept" (one timer for all
//       the rounds), "nanosleep-1ns" and "futex-1ns" (an absolute clock_nanosleep or futex wait
//       with the thread's slack set to 1 ns and back around it), "ppoll" (with the slack).
// Processor time is counted three ways: by /proc/self/stat (utime + stime, which the kernel may
// sample at its tick), by /proc/self/schedstat (the scheduler's own runtime, to the nanosecond,
// which getrusage and top show too) and by perf's task clock (the time between being switched in
// and out: the context switch itself is not in it), "-" where perf events are not allowed. Lateness is the get's return less the put's start and the bus time; "early" counts
// replies back before that, which a card never gives.
#include <fcntl.h>
#include <linux/futex.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "cif_api.h"
#include "platform/clock.h"
#include "platform/wake_margin.h"
#include "sim/bus_timing.h"
#include "sim/control.h"

using namespace cifsim;

namespace {
constexpr unsigned short card = 0;
uint32_t baud = 12000000;

// One process's figures, written into shared memory for the parent.
struct ProcessFigures {
    uint64_t wallMicros;
    uint64_t statCpuMicros;
    uint64_t schedCpuMicros;
    int64_t taskClockMicros;  // -1 without perf events
    unsigned done;
    unsigned early;
    unsigned failed;
    int64_t late[1];  // `done` of them, sorted; the record is allocated to the most a run can do
};

struct Shared {
    pthread_mutex_t turn;
    pthread_barrier_t start;
    volatile int stop;  // set by the parent when the time is up
};

// More than a process can do in a second: a 2-byte exchange takes 47 us of bus time.
constexpr unsigned mostExchangesASecond = 25000;

struct CpuReading {
    uint64_t statMicros;
    uint64_t schedMicros;
    int64_t taskClockMicros;
};

int ProbeCard(unsigned processes, unsigned bytes, unsigned seconds);
int ProbeSleep(const std::string& kind, uint64_t micros, unsigned rounds);
bool SleepAnotherWay(const std::string& kind, uint64_t micros);
timespec MonotonicAfter(uint64_t micros);
void RunExchanges(Shared& shared, ProcessFigures& figures, unsigned bytes, unsigned exchanges);
CifMessage ReadRequest(unsigned bytes, uint8_t number);
CpuReading ReadCpu();
std::string Share(int64_t micros, double wallMicros);
void PrintRow(const char* what, unsigned processes, const std::vector<ProcessFigures*>& figures, uint64_t busMicros);
int64_t At(const std::vector<int64_t>& sorted, double fraction);
std::string WritePlantFile();
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "card" && argc >= 4 && argc <= 6) {
        const unsigned processes = static_cast<unsigned>(std::atoi(argv[2]));
        const unsigned bytes = static_cast<unsigned>(std::atoi(argv[3]));
        const unsigned seconds = argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
        if (argc == 6) baud = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
        if (processes >= 1 && processes <= 64 && (bytes == 2 || bytes == 236) && seconds >= 1 && seconds <= 60 &&
            BusTimeMicros(baud, 8, 8) > 0)
            return ProbeCard(processes, bytes, seconds);
    }
    if (mode == "sleep" && argc >= 3 && argc <= 5) {
        const uint64_t micros = argc >= 4 ? static_cast<uint64_t>(std::atoi(argv[3])) : 47;
        const unsigned rounds = argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 20000;
        if (micros > 0 && rounds > 0) return ProbeSleep(argv[2], micros, rounds);
    }
    std::fprintf(stderr,
                 "usage: reply_wait_probe card PROCESSES 2|236 [SECONDS [BAUD]]\n"
                 "       reply_wait_probe sleep exact|coarse|timerfd-kept|nanosleep-1ns|futex-1ns|ppoll [MICROS [ROUNDS]]\n");
    return 64;
}

namespace {
int ProbeCard(unsigned processes, unsigned bytes, unsigned seconds) {
    const unsigned exchanges = mostExchangesASecond * seconds;
    const std::string plant = WritePlantFile();
    if (plant.empty()) return 1;
    setenv("CIFSIM_PLANT", plant.c_str(), 1);
    setenv("CIFSIM_NAMESPACE", ("probe" + std::to_string(getpid())).c_str(), 1);
    const size_t recordSize = sizeof(ProcessFigures) + sizeof(int64_t) * exchanges;
    void* area = mmap(nullptr, sizeof(Shared) + recordSize * processes, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return 1;
    Shared& shared = *static_cast<Shared*>(area);
    pthread_mutexattr_t mutexKind;
    pthread_mutexattr_init(&mutexKind);
    pthread_mutexattr_setpshared(&mutexKind, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&shared.turn, &mutexKind);
    pthread_barrierattr_t barrierKind;
    pthread_barrierattr_init(&barrierKind);
    pthread_barrierattr_setpshared(&barrierKind, PTHREAD_PROCESS_SHARED);
    pthread_barrier_init(&shared.start, &barrierKind, processes);
    std::vector<ProcessFigures*> figures;
    for (unsigned p = 0; p < processes; ++p)
        figures.push_back(reinterpret_cast<ProcessFigures*>(static_cast<char*>(area) + sizeof(Shared) + recordSize * p));
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (unsigned p = 0; p < processes; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            RunExchanges(shared, *figures[p], bytes, exchanges);
            _exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    if (children.size() == processes) {
        usleep(seconds * 1000000u);
        __atomic_store_n(&shared.stop, 1, __ATOMIC_RELAXED);
    } else {
        for (pid_t child : children) kill(child, SIGKILL);  // they wait at the start for the missing ones
    }
    bool allExited = children.size() == processes;
    for (pid_t child : children) {
        int status = 0;
        allExited = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allExited;
    }
    std::remove(plant.c_str());
    rmdir(plant.substr(0, plant.rfind('/')).c_str());
    if (!allExited) {
        std::fprintf(stderr, "reply_wait_probe: a process failed\n");
        return 1;
    }
    const std::string what = std::to_string(bytes) + "-byte read at " + std::to_string(baud) + " bit/s";
    PrintRow(what.c_str(), processes, figures, BusTimeMicros(baud, 8, bytes + 8));
    unsigned early = 0, failed = 0;
    for (ProcessFigures* f : figures) {
        early += f->early;
        failed += f->failed;
    }
    return early == 0 && failed == 0 ? 0 : 1;
}

void RunExchanges(Shared& shared, ProcessFigures& figures, unsigned bytes, unsigned exchanges) {
    figures = ProcessFigures{};
    if (DevOpenDriver(card) != 0 || DevInitBoard(card, nullptr) != 0) {
        figures.failed = exchanges;
        pthread_barrier_wait(&shared.start);
        return;
    }
    const uint64_t busMicros = BusTimeMicros(baud, 8, bytes + 8);
    const CifMessage request = ReadRequest(bytes, static_cast<uint8_t>(getpid()));
    pthread_barrier_wait(&shared.start);
    const CpuReading cpuBefore = ReadCpu();
    const uint64_t wallBefore = NowMicros();
    while (figures.done + figures.failed < exchanges && !__atomic_load_n(&shared.stop, __ATOMIC_RELAXED)) {
        CifMessage sent = request;
        CifMessage reply{};
        pthread_mutex_lock(&shared.turn);
        const uint64_t put = NowMicros();
        const bool exchanged = DevPutMessage(card, &sent, 100) == 0 && DevGetMessage(card, sizeof reply, &reply, 100) == 0 &&
                               reply.number == request.number;
        const uint64_t back = NowMicros();
        pthread_mutex_unlock(&shared.turn);
        if (!exchanged) {
            ++figures.failed;
            continue;
        }
        const int64_t late = static_cast<int64_t>(back - put) - static_cast<int64_t>(busMicros);
        if (late < 0) ++figures.early;
        figures.late[figures.done++] = late;
    }
    figures.wallMicros = NowMicros() - wallBefore;
    const CpuReading cpuAfter = ReadCpu();
    figures.statCpuMicros = cpuAfter.statMicros - cpuBefore.statMicros;
    figures.schedCpuMicros = cpuAfter.schedMicros - cpuBefore.schedMicros;
    figures.taskClockMicros =
        cpuBefore.taskClockMicros < 0 ? -1 : cpuAfter.taskClockMicros - cpuBefore.taskClockMicros;
    std::sort(figures.late, figures.late + figures.done);
    DevExitBoard(card);
    DevCloseDriver(card);
}

int ProbeSleep(const std::string& kind, uint64_t micros, unsigned rounds) {
    std::vector<int64_t> late;
    late.reserve(rounds);
    const CpuReading cpuBefore = ReadCpu();
    const uint64_t wallBefore = NowMicros();
    for (unsigned n = 0; n < rounds; ++n) {
        const uint64_t start = NowMicros();
        if (kind == "coarse") SleepMicros(micros, ClockUser::Card);
        else if (kind == "exact" ? !SleepWithoutSlack(micros) : !SleepAnotherWay(kind, micros)) return 64;
        late.push_back(static_cast<int64_t>(NowMicros() - start) - static_cast<int64_t>(micros));
    }
    const uint64_t wall = NowMicros() - wallBefore;
    const CpuReading cpuAfter = ReadCpu();
    std::sort(late.begin(), late.end());
    const double sched = static_cast<double>(cpuAfter.schedMicros - cpuBefore.schedMicros);
    const int64_t taskClock =
        cpuBefore.taskClockMicros < 0 ? -1 : cpuAfter.taskClockMicros - cpuBefore.taskClockMicros;
    std::printf("%s %llu us sleeps: cpu %.1f%% (stat) %.1f%% (schedstat) %s (task clock), %.1f us a round; late by "
                "%lld / %lld / %lld us (median / p99 / max)\n",
                kind.c_str(), static_cast<unsigned long long>(micros),
                100.0 * static_cast<double>(cpuAfter.statMicros - cpuBefore.statMicros) / static_cast<double>(wall),
                100.0 * sched / static_cast<double>(wall), Share(taskClock, static_cast<double>(wall)).c_str(),
                sched / rounds, static_cast<long long>(At(late, 0.5)),
                static_cast<long long>(At(late, 0.99)), static_cast<long long>(late.back()));
    return 0;
}

bool SleepAnotherWay(const std::string& kind, uint64_t micros) {
    static int keptTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    static int futexWord = 0;
    if (kind == "timerfd-kept") {
        itimerspec expiry{};
        expiry.it_value = MonotonicAfter(micros);
        uint64_t expirations = 0;
        return timerfd_settime(keptTimer, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0 &&
               read(keptTimer, &expirations, sizeof expirations) == sizeof expirations;
    }
    if (kind == "ppoll") {
        const timespec wait{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000 * 1000)};
        return ppoll(nullptr, 0, &wait, nullptr) == 0;
    }
    if (kind != "nanosleep-1ns" && kind != "futex-1ns") return false;
    const timespec until = MonotonicAfter(micros);
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack < 0 || prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0) != 0) return false;
    if (kind == "nanosleep-1ns") clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    else syscall(SYS_futex, &futexWord, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
    return true;
}

timespec MonotonicAfter(uint64_t micros) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanos = static_cast<uint64_t>(now.tv_nsec) + micros % 1000000 * 1000;
    now.tv_sec += static_cast<time_t>(micros / 1000000 + nanos / 1000000000u);
    now.tv_nsec = static_cast<long>(nanos % 1000000000u);
    return now;
}

void PrintRow(const char* what, unsigned processes, const std::vector<ProcessFigures*>& figures, uint64_t busMicros) {
    std::vector<int64_t> late;
    double statShare = 0, schedShare = 0, taskClockShare = 0, exchangesPerSecond = 0, schedPerExchange = 0;
    bool taskClocks = true;
    unsigned early = 0, failed = 0, done = 0;
    for (const ProcessFigures* f : figures) {
        late.insert(late.end(), f->late, f->late + f->done);
        const double wall = static_cast<double>(f->wallMicros);
        statShare += static_cast<double>(f->statCpuMicros) / wall;
        schedShare += static_cast<double>(f->schedCpuMicros) / wall;
        taskClockShare += static_cast<double>(f->taskClockMicros) / wall;
        taskClocks = taskClocks && f->taskClockMicros >= 0;
        exchangesPerSecond += f->done * 1e6 / wall;
        schedPerExchange += static_cast<double>(f->schedCpuMicros);
        done += f->done;
        early += f->early;
        failed += f->failed;
    }
    std::sort(late.begin(), late.end());
    if (late.empty()) late.push_back(0);
    schedPerExchange = done > 0 ? schedPerExchange / done : 0;  // the processes' time (schedstat) for each exchange
    const std::string taskClock =
        Share(taskClocks ? static_cast<int64_t>(taskClockShare / processes * 1e6) : -1, 1e6);
    std::printf("%s, %u process%s, bus time %llu us: cpu per process %.1f%% (stat) %.1f%% (schedstat) %s (task clock), "
                "%.1f us an exchange; %.0f exchanges/s, bus %.1f%%; late by %lld / %lld / %lld us (median / p99 / max); "
                "%u early, %u failed\n",
                what, processes, processes == 1 ? "" : "es", static_cast<unsigned long long>(busMicros),
                100 * statShare / processes, 100 * schedShare / processes, taskClock.c_str(), schedPerExchange,
                exchangesPerSecond, exchangesPerSecond * static_cast<double>(busMicros) / 1e4,
                static_cast<long long>(At(late, 0.5)), static_cast<long long>(At(late, 0.99)),
                static_cast<long long>(late.back()), early, failed);
}

CifMessage ReadRequest(unsigned bytes, uint8_t number) {
    CifMessage m{};
    m.receiver = 1;
    m.sender = 16;
    m.number = number;
    m.command = cifCommandRequest;
    m.length = 8;
    const uint8_t index = bytes == 2 ? 10 : 11;
    const uint8_t count = bytes == 2 ? 1 : 118;
    const uint8_t type = bytes == 2 ? typeUint16 : typeInt16;
    const uint8_t head[8] = {1, 0, index, 0, 0, count, type, cifServiceRead};
    std::memcpy(m.data, head, sizeof head);
    return m;
}

CpuReading ReadCpu() {
    CpuReading reading{};
    if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
        char text[1024] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        text[got] = 0;
        // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const char* rest = std::strrchr(text, ')');
        unsigned long long utime = 0, stime = 0;
        if (rest != nullptr &&
            std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
            reading.statMicros = (utime + stime) * 1000000ull / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
    }
    if (FILE* sched = std::fopen("/proc/self/schedstat", "r")) {
        unsigned long long nanos = 0;
        if (std::fscanf(sched, "%llu", &nanos) == 1) reading.schedMicros = nanos / 1000;
        std::fclose(sched);
    }
    // One counter per process, opened at its first reading (after the fork).
    static pid_t owner = 0;
    static int taskClock = -1;
    if (owner != getpid()) {
        owner = getpid();
        perf_event_attr counter{};
        counter.type = PERF_TYPE_SOFTWARE;
        counter.size = sizeof counter;
        counter.config = PERF_COUNT_SW_TASK_CLOCK;
        counter.exclude_hv = 1;
        taskClock = static_cast<int>(syscall(SYS_perf_event_open, &counter, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }
    uint64_t nanos = 0;
    reading.taskClockMicros =
        taskClock >= 0 && read(taskClock, &nanos, sizeof nanos) == sizeof nanos ? static_cast<int64_t>(nanos / 1000) : -1;
    return reading;
}

std::string Share(int64_t micros, double wallMicros) {
    if (micros < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(micros) / wallMicros);
    return text;
}

int64_t At(const std::vector<int64_t>& sorted, double fraction) {
    return sorted[static_cast<size_t>(static_cast<double>(sorted.size() - 1) * fraction)];
}

// A plant file in a folder of its own, which also takes any values the card would keep.
std::string WritePlantFile() {
    char dir[] = "/tmp/reply-wait-probe-XXXXXX";
    if (mkdtemp(dir) == nullptr) return "";
    setenv("CIFSIM_STATE_DIR", dir, 1);
    const std::string path = std::string(dir) + "/plant.toml";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return "";
    const std::string text = "[board]\nbaud_rate = " + std::to_string(baud) + "\n[[station]]\ncr = 1\n"
                             "[[station.object]]\nindex = 10\ntype = \"uint16\"\n"
                             "[[station.object]]\nindex = 11\ncode = \"array\"\ntype = \"int16\"\nelements = 118\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written ? path : "";
}
}  // namespace
