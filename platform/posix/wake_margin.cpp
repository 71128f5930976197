// A coarse sleep's margin on Linux: the calling thread's timer slack, read but never changed
// (it is the host's setting), plus the scheduler's usual wake-up latency. A timer of a timerfd
// is armed without that slack, so a sleep on one ends within the wake-up latency alone.
#include <sys/prctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/timerfd.h>
#endif
#include <cerrno>
#include <ctime>
#include "platform/wake_margin.h"

namespace {
constexpr uint64_t wakeLatencyMicros = 50;
constexpr uint64_t defaultSlackMicros = 50;
// A sleep on a timerfd wakes some 18 us late at the median on a busy 15-core virtual machine,
// whatever its length; the slow tail grows with the length: 33 us at the 99th percentile for a
// 50 us sleep, 87 to 110 us from 100 us on.
// So a short wait (a 2-byte exchange at 12 Mbit/s) ends its sleep 18 us early, where the wake is
// on time at the median: the processor time of an exchange stays as it was at 15 us (17.3 us
// against 17.2), while 15 us left half the replies 3 us late, which alone cost a lone reader
// 5 % of the bus (91.5 % against 96.9 %). A longer one ends 30 us early, which keeps the 99th
// percentile of its lateness near 50 us for some 10 us more of the processor a wait (a 236-byte
// exchange at 12 Mbit/s: 10 % of a processor in place of 6 %, where 15 us left 115 us at the
// 99th percentile).
constexpr uint64_t shortWaitMicros = 80;
constexpr uint64_t shortWaitLatencyMicros = 18;
constexpr uint64_t longWaitLatencyMicros = 30;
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

bool SleepWithoutSlack(uint64_t micros) {
#if defined(__linux__)
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) return false;
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(micros / 1000000);
    expiry.it_value.tv_nsec = static_cast<long>(micros % 1000000 * 1000);
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;
    bool slept = timerfd_settime(timer, 0, &expiry, nullptr) == 0;
    uint64_t expirations = 0;
    // A signal in between ends the read early: the caller watches the clock for the rest.
    if (slept) slept = read(timer, &expirations, sizeof expirations) == sizeof expirations || errno == EINTR;
    close(timer);
    return slept;
#else
    (void)micros;
    return false;
#endif
}

uint64_t ExactWakeLatencyMicros(uint64_t waitMicros) {
    return waitMicros <= shortWaitMicros ? shortWaitLatencyMicros : longWaitLatencyMicros;
}
