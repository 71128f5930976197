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
// A sleep on a timerfd woke 12 us late at the median and 31 us at the 99th percentile on a
// busy 15-core machine; the waiter watches the clock for the last 15 us.
constexpr uint64_t exactWakeLatencyMicros = 15;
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

uint64_t ExactWakeLatencyMicros() { return exactWakeLatencyMicros; }
