#include "bench/win_floors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bench/bench_data.h"

namespace {
template <typename T>
void KeepValue(T const& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

void FusedSiemensKernel(uint8_t* out, const uint8_t* in, uint32_t n);
}

bool FindCardCalls(HMODULE card, CardCalls* calls) {
    calls->put = reinterpret_cast<decltype(calls->put)>(reinterpret_cast<void*>(GetProcAddress(card, "DevPutMessage")));
    calls->get = reinterpret_cast<decltype(calls->get)>(reinterpret_cast<void*>(GetProcAddress(card, "DevGetMessage")));
    return calls->put != nullptr && calls->get != nullptr;
}

// The driver tries the mutex first with no wait; uncontended that try is the whole of it.
Batch NamedMutexFloor() {
    char name[64];
    std::snprintf(name, sizeof name, "RARURBENCHFLOOR%lu", GetCurrentProcessId());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) std::abort();
    return BatchOf([mutex] {
        if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) std::abort();
        ReleaseMutex(mutex);
    });
}

Batch CardPutGetFloor(const CardCalls& card, uint32_t valueBytes) {
    static CifMessage request{1, 16, 8, 0, 0, 0, cifCommandRequest, 0, {}};
    static CifMessage answer;
    request.data[5] = static_cast<uint8_t>(valueBytes);
    request.data[6] = 5;   // one byte an element
    request.data[7] = cifServiceRead;
    return BatchOf([card] {
        card.put(0, &request, 100);
        card.get(0, sizeof answer, &answer, 100);
    });
}

Batch SiemensFusedFloor(uint32_t count) {
    static uint8_t out[blockBytes];
    const uint8_t* in = VariedBytes();
    return BatchOf([in, count] {
        KeepValue(in);
        FusedSiemensKernel(out, in + 1, count);   // the reply's values start at an odd address
        KeepValue(out);
    });
}

namespace {
struct ScanResult {
    int32_t cr, memtype, objAddr, bit, valueBits;
};
int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
}

// Its length, the letter's CR, the memtype digit, three decimal and two hexadecimal digits,
// the packed address and the value width.
Batch DigitScanFloor() {
    static uint8_t crByLetter[256];
    crByLetter['A'] = 1;
    return BatchOf([text = "A301005", r = ScanResult{}]() mutable {
        KeepValue(text);
        size_t length = std::strlen(text);
        r.cr = crByLetter[static_cast<uint8_t>(text[0])];
        r.memtype = text[1] - '0';
        int index = (text[2] - '0') * 100 + (text[3] - '0') * 10 + (text[4] - '0');
        int subindex = Hex(text[5]) * 16 + Hex(text[6]);
        r.objAddr = index << 16 | subindex;
        r.bit = length > 7 ? Hex(text[7]) : -1;
        r.valueBits = r.memtype == 4 || r.memtype >= 7 ? 32 : 16;
        KeepValue(r);
    });
}

// The cheapest correct read on Windows: one ReadFile of the whole file (it is some 4 KiB), no
// C runtime buffering, and a pass over it for the line ends.
Batch ReadInitFloor(const char* path) {
    static char bytes[16384];
    return BatchOf([path] {
        HANDLE file =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) std::abort();
        DWORD got = 0;
        if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr)) std::abort();
        CloseHandle(file);
        int lines = 0;
        for (DWORD i = 0; i < got; ++i) lines += bytes[i] == '\n';
        KeepValue(lines);
    });
}

Batch MapSharedObjectFloor() {
    static char name[64];
    std::snprintf(name, sizeof name, "RARURBENCHFLOOR%lu_SHARED", GetCurrentProcessId());
    if (CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name) == nullptr) std::abort();
    return BatchOf([] {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 64) : nullptr;
        if (view == nullptr) std::abort();
        CloseHandle(mapping);
        UnmapViewOfFile(view);
    });
}

Batch SrwLockCost() {
    static SRWLOCK lock = SRWLOCK_INIT;
    return BatchOf([] {
        AcquireSRWLockExclusive(&lock);
        ReleaseSRWLockExclusive(&lock);
    });
}

Batch CounterReadCost() {
    return BatchOf([] {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        KeepValue(count);
    });
}

Batch CreateMappedMutexCost() {
    static char mutexName[64], mappingName[64];
    std::snprintf(mutexName, sizeof mutexName, "RARURBENCHNEW%lu", GetCurrentProcessId());
    std::snprintf(mappingName, sizeof mappingName, "RARURBENCHNEW%lu_SHARED", GetCurrentProcessId());
    return BatchOf([] {
        constexpr DWORD bytes = 4096 + 65536;   // the label's page and the shared bytes
        HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, mappingName);
        auto* view =
            mapping ? static_cast<volatile char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes)) : nullptr;
        if (mutex == nullptr || view == nullptr) std::abort();
        for (DWORD at = 0; at < bytes; at += 4096) view[at] = 1;
        ReleaseMutex(mutex);
        UnmapViewOfFile(const_cast<char*>(view));
        CloseHandle(mapping);
        CloseHandle(mutex);
    });
}

namespace {
// The swap and the Siemens conversion in one pass, vectorized where the processor has AVX2 (as
// the driver's widest path is). It leaves out the rare values below the IEEE normal range, so it
// is a lower bound of the exact conversion.
void FusedSiemensPlain(uint8_t* out, const uint8_t* in, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t x;
        std::memcpy(&x, in + 4 * k, 4);
        x = __builtin_bswap32(x);
        int32_t m = static_cast<int32_t>(x << 8) >> 8;
        float f = static_cast<float>(m);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        int32_t e = static_cast<int32_t>(x) >> 24;
        uint32_t r = m != 0 ? bits + static_cast<uint32_t>((e - 23) * (1 << 23)) : 0;
        std::memcpy(out + 4 * k, &r, 4);
    }
}

#if defined(__i386__) || defined(__x86_64__)
[[gnu::target("avx2")]] void FusedSiemensAvx2(uint8_t* out, const uint8_t* in, uint32_t n) {
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                           11, 10, 9, 8, 15, 14, 13, 12);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k)), order);
        __m256i m = _mm256_srai_epi32(_mm256_slli_epi32(x, 8), 8);
        __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(m));
        __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_srai_epi32(x, 24), _mm256_set1_epi32(23)), 23);
        __m256i r = _mm256_andnot_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), _mm256_add_epi32(f, shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), r);
    }
    FusedSiemensPlain(out + 4 * k, in + 4 * k, n - k);
}
#endif

void FusedSiemensKernel(uint8_t* out, const uint8_t* in, uint32_t n) {
#if defined(__i386__) || defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return FusedSiemensAvx2(out, in, n);
#endif
    FusedSiemensPlain(out, in, n);
}
}
