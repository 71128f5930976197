#include "bench/win_floors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "bench/bench_data.h"
#include "bench/floor_kernels.h"

namespace {
template <typename T>
void KeepValue(T const& value) {
    asm volatile("" : : "g"(&value) : "memory");
}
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
