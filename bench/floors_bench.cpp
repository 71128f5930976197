// Baselines measured in the same run as the driver: the least that each of its paths has to
// do, each written inline with nothing of the driver's in it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "bench/bench_card.h"
#include "bench/bench_data.h"
#include "bench/floor_kernels.h"

namespace {
// The driver's mutex kind (robust, process-shared, recursive, in shared memory), taken the
// way the driver takes it uncontended: a trylock, then the release.
pthread_mutex_t* SharedMutex() {
    static pthread_mutex_t* mutex = [] {
        void* mapped = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) std::abort();
        auto* m = static_cast<pthread_mutex_t*>(mapped);
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(m, &attributes);
        pthread_mutexattr_destroy(&attributes);
        return m;
    }();
    return mutex;
}

void Mutex(benchmark::State& state) {
    pthread_mutex_t* mutex = SharedMutex();
    for (auto _ : state) {
        if (pthread_mutex_trylock(mutex) != 0) std::abort();
        pthread_mutex_unlock(mutex);
    }
}

// The answer is looked at, as a read must before it takes the value: the look waits for the
// card library's copy of the message to reach it, which a round trip that left the answer
// unread would never pay.
void CardPutGet(benchmark::State& state, uint32_t bytes) {
    BenchCardSetValues(VariedBytes(), blockBytes);
    for (auto _ : state)
        if (!BenchCardRoundTrip(bytes)) std::abort();
}

void Memcpy236(benchmark::State& state) {
    alignas(8) uint8_t out[blockBytes];
    const uint8_t* in = VariedBytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        std::memcpy(out, in + 1, blockBytes);   // the reply's values start at an odd address
        benchmark::DoNotOptimize(out);
    }
}

// A byte-swap copy as the compiler vectorizes it, cloned for AVX2 where the CPU has it (the
// fused swap and Siemens conversion is in floor_kernels.h).
template <typename Word>
[[gnu::target_clones("avx2", "default")]] void SwapCopyKernel(uint8_t* out, const uint8_t* in, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        Word w;
        std::memcpy(&w, in + k * sizeof w, sizeof w);
        if constexpr (sizeof(Word) == 2)
            w = __builtin_bswap16(w);
        else
            w = __builtin_bswap32(w);
        std::memcpy(out + k * sizeof w, &w, sizeof w);
    }
}

template <void (*Kernel)(uint8_t*, const uint8_t*, uint32_t), uint32_t n>
void Block(benchmark::State& state) {
    alignas(8) uint8_t out[blockBytes];
    const uint8_t* in = VariedBytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        Kernel(out, in + 1, n);   // the reply's values start at an odd address
        benchmark::DoNotOptimize(out);
    }
}

// What a numeric gate's address needs at the least: its length, the letter's CR, the memtype
// digit, three decimal and two hexadecimal digits, the packed address and the value width.
struct ScanResult {
    int32_t cr, memtype, objAddr, bit, valueBits;
};
int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void DigitScan(benchmark::State& state) {
    static uint8_t crByLetter[256];
    crByLetter['A'] = 1;
    const char* text = "A301005";
    ScanResult r{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        size_t length = std::strlen(text);
        r.cr = crByLetter[static_cast<uint8_t>(text[0])];
        r.memtype = text[1] - '0';
        int index = (text[2] - '0') * 100 + (text[3] - '0') * 10 + (text[4] - '0');
        int subindex = Hex(text[5]) * 16 + Hex(text[6]);
        r.objAddr = index << 16 | subindex;
        r.bit = length > 7 ? Hex(text[7]) : -1;
        r.valueBits = r.memtype == 4 || r.memtype >= 7 ? 32 : 16;
        benchmark::DoNotOptimize(r);
    }
}

// The initialization file taken line by line as the reader takes it, 29 characters at most.
void ReadInit200(benchmark::State& state) {
    const char* path = InitFile200();
    char line[30];
    for (auto _ : state) {
        FILE* file = std::fopen(path, "r");
        if (!file) std::abort();
        int lines = 0;
        while (std::fgets(line, sizeof line, file)) ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
}

// What the instance mutex's object costs to open and close: a shared-memory object mapped.
void MapSharedObject(benchmark::State& state) {
    char name[64];
    std::snprintf(name, sizeof name, "/rarur-bench-floor-%d", static_cast<int>(getpid()));
    int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, 64) != 0) std::abort();
    close(fd);
    for (auto _ : state) {
        int f = shm_open(name, O_RDWR, 0);
        void* mapped = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
        close(f);
        munmap(mapped, 64);
    }
    shm_unlink(name);
}

// What a cold start and end of an instance that no other process has open cannot do without:
// its object is gone (the last user removed it), so it is made, given room for the shared
// bytes, mapped and written where the mutex goes (one page), and removed again at the end.
// Mapping an object that is already there, as above, is less than any such start can do.
void CreateSharedObject(benchmark::State& state) {
    constexpr size_t objectBytes = 4096 + 65536;
    char name[64];
    std::snprintf(name, sizeof name, "/rarur-bench-made-%d", static_cast<int>(getpid()));
    shm_unlink(name);
    for (auto _ : state) {
        int f = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (f < 0 || ftruncate(f, objectBytes) != 0) std::abort();
        void* mapped = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
        if (mapped == MAP_FAILED) std::abort();
        static_cast<volatile uint32_t*>(mapped)[0] = 1;
        munmap(mapped, objectBytes);
        close(f);
        shm_unlink(name);
    }
}
}

BENCHMARK(Mutex)->Name("Floor/Mutex");
BENCHMARK_CAPTURE(CardPutGet, two, 2)->Name("Floor/CardPutGet2");
BENCHMARK_CAPTURE(CardPutGet, block, blockBytes)->Name("Floor/CardPutGet236");
BENCHMARK(Memcpy236)->Name("Floor/Memcpy236");
BENCHMARK(Block<SwapCopyKernel<uint16_t>, 118>)->Name("Floor/SwapCopy16x118");
BENCHMARK(Block<SwapCopyKernel<uint32_t>, 59>)->Name("Floor/SwapCopy32x59");
BENCHMARK(Block<FusedSiemensKernel, 59>)->Name("Floor/SiemensFused59");
BENCHMARK(Block<FusedSiemensKernel, 30>)->Name("Floor/SiemensFused30");
BENCHMARK(DigitScan)->Name("Floor/DigitScan");
BENCHMARK(ReadInit200)->Name("Floor/ReadInit200");
BENCHMARK(MapSharedObject)->Name("Floor/MapSharedObject");
BENCHMARK(CreateSharedObject)->Name("Floor/MapSharedObjectCreated");
