#include "host/zemhost/platform/interrupt_flag.h"
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>

namespace {
std::atomic<bool> interruptSeen{false};
sigset_t interruptSignals;

void* WaitForInterrupts(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&interruptSignals, &signal) != 0) continue;
        // A second Ctrl-C does not wait for a call that hangs.
        if (interruptSeen.exchange(true)) _exit(130);
    }
    return nullptr;
}
}

// The signals are blocked in every thread and taken by one waiting thread, so that no sleep
// inside a driver call is cut short by EINTR. Call before any other thread starts.
void InstallInterruptFlag() {
    sigemptyset(&interruptSignals);
    sigaddset(&interruptSignals, SIGINT);
    sigaddset(&interruptSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interruptSignals, nullptr);
    // A closed output shows as a failed write instead of ending the process mid-call.
    signal(SIGPIPE, SIG_IGN);
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, WaitForInterrupts, nullptr) == 0) pthread_detach(waiter);
}

bool WasInterrupted() { return interruptSeen.load(); }

void ClearInterruptFlag() { interruptSeen.store(false); }
