// A coarse sleep's margin on Linux: the calling thread's timer slack, read but never changed
// (it is the host's setting), plus the scheduler's usual wake-up latency.
#include <sys/prctl.h>
#include "platform/wake_margin.h"

namespace {
constexpr uint64_t wakeLatencyMicros = 50;
constexpr uint64_t defaultSlackMicros = 50;
}

uint64_t WakeMarginMicros() {
#ifdef PR_GET_TIMERSLACK
    int slackNanos = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    uint64_t slack = slackNanos >= 0 ? static_cast<uint64_t>(slackNanos) / 1000 : defaultSlackMicros;
#else
    uint64_t slack = defaultSlackMicros;
#endif
    return slack + wakeLatencyMicros;
}
