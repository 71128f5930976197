// A coarse sleep's margin on Windows: Sleep counts whole milliseconds (the clock seam rounds
// up) and wakes on the system's timer tick, so the card watches the clock for the last 2 ms.
#include "platform/wake_margin.h"

uint64_t WakeMarginMicros() { return 2000; }

// Sleep has no finer form; the card watches the clock instead.
bool SleepWithoutSlack(uint64_t) { return false; }
uint64_t ExactWakeLatencyMicros(uint64_t) { return 0; }
