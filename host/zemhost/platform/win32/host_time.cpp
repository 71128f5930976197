#include "host/zemhost/platform/host_time.h"
#include <windows.h>

void SleepMillis(int ms) { Sleep(static_cast<DWORD>(ms)); }

int64_t ReadMonotonicMillis() { return static_cast<int64_t>(GetTickCount64()); }

int64_t ReadMonotonicMicros() {
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    int64_t ticks = now.QuadPart, perSecond = frequency.QuadPart;
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

int64_t ReadWallClockMillis() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // 100-ns ticks since 1601 to milliseconds since 1970.
    return static_cast<int64_t>(t.QuadPart / 10000ULL) - 11644473600000LL;
}
