// Waiting for a reply's arrival time on the clock seam, precisely, without the timer slack of a
// plain sleep.
#pragma once
#include <cstdint>

namespace cifsim {
// Returns at `untilMicros` or within a microsecond or two after it.
void WaitUntilPrecisely(uint64_t untilMicros);
}
