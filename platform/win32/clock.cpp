// The clock on Windows: Sleep in whole milliseconds, the performance counter for now.
#include "platform/clock.h"
#include "platform/cpu_ticks.h"

#include <windows.h>

#include <atomic>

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

namespace {
// Fixed at system boot: asked once, not at every reading (an exchange reads the clock only
// until the tick counter is scaled).
uint64_t CounterFrequency() {
    static std::atomic<uint64_t> known{0};
    uint64_t perSecond = known.load(std::memory_order_relaxed);
    if (perSecond == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        perSecond = static_cast<uint64_t>(frequency.QuadPart);
        known.store(perSecond, std::memory_order_relaxed);
    }
    return perSecond;
}
}

uint64_t NowMicros() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    uint64_t perSecond = CounterFrequency();
    // Whole seconds and the remainder apart, so that the multiplication cannot overflow.
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

// The tick counter, and the clock only until the counter is scaled against it (or always,
// without an invariant counter); the reply and the deadline are timed from the ticks.
ClockMark MarkNow() { return cputicks::MarkClock(NowMicros); }

uint64_t MicrosSince(const ClockMark& mark) {
    uint64_t micros = 0;
    if (cputicks::MicrosSinceTicks(mark.ticks, &micros)) return micros;
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}
