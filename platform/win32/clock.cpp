// The clock on Windows: Sleep in whole milliseconds, the performance counter for now.
#include "platform/clock.h"

#include <windows.h>

void SleepMicros(uint64_t micros, ClockUser) {
    // Rounded up, so that a wait is never shorter than asked.
    uint64_t ms = micros / 1000 + (micros % 1000 != 0);
    // Sleep takes 32 bits and treats all ones as forever; longer waits go in pieces.
    constexpr uint64_t longestPiece = 0x7FFFFFFF;
    while (ms > 0) {
        uint64_t piece = ms < longestPiece ? ms : longestPiece;
        Sleep(static_cast<DWORD>(piece));
        ms -= piece;
    }
}

uint64_t NowMicros() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder apart, so that the multiplication cannot overflow.
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}
