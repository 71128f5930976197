// PLACEHOLDER: replaced by the real implementation
#include "platform/clock.h"
void SleepMicros(uint64_t, ClockUser) {}
uint64_t NowMicros() { return 0; }
