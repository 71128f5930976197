// The driver's only export: checks the function number, refuses reads after the end of the
// instance, holds the instance mutex around the functions that use the card's mailbox.
#include "zem_main.h"

#include "address/gate_checks.h"
#include "card/counters.h"
#include "codes.h"
#include "entry/entry.h"
#include "entry/mutex_wait.h"
#include "exchange/block.h"
#include "exchange/single.h"
#include "host_log.h"
#include "platform/named_mutex.h"

namespace {
struct TableEntry {
    int32_t (*run)(CallRecord* call);
    bool underMutex;
    bool refusedAfterEnd;
};

// Numbers 1 to 16; a null entry is a number without a function.
constexpr int32_t tableLength = 16;
constexpr TableEntry functionTable[tableLength] = {
    {ColdStart, false, false},   // 1
    {WarmStart, true, false},    // 2
    {SingleParse, true, false},  // 3
    {BlockParse, true, false},   // 4
    {SingleRead, true, true},    // 5
    {BlockRead, true, true},     // 6
    {SingleWrite, true, false},  // 7
    {nullptr, false, false},     // 8
    {nullptr, false, false},     // 9
    {BlockWrite, true, false},   // 10
    {EndInstance, false, false}, // 11
    {nullptr, false, false},     // 12
    {nullptr, false, false},     // 13
    {DriverInfo, false, false},  // 14
    {nullptr, false, false},     // 15
    {nullptr, false, false},     // 16
};

uint32_t MutexWaitMs(int32_t timeoutMs);
[[gnu::noinline, gnu::cold]] int32_t ReportWaitFailure(WaitOutcome outcome);
[[gnu::noinline, gnu::cold]] int32_t ReportReleaseFailure();
}

extern "C" int32_t ZEM_CALL ZemMain(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    const int32_t function = call->function;
    if (function < 1 || function > tableLength) {
        err(logLevelError, "RARUR> ZemMain, unrecognized function number %d", static_cast<int>(function));
        return resultError;
    }
    const TableEntry& entry = functionTable[function - 1];
    if (entry.run == nullptr) {
        err(logLevelError, "RARUR> ZemMain, function number %d not supported", static_cast<int>(function));
        return resultError;
    }
    if (entry.refusedAfterEnd && area->shutDown != 0) {
        err(logLevelError, "RARUR> ZemMain, function %d call after shut down !", static_cast<int>(function));
        return resultRefused;
    }
    if (entry.underMutex) {
        const int32_t held = ReqSem(area);
        if (held != resultDone) return held;
    }
    const int32_t result = entry.run(call);
    // A failed release is logged by RelSem; the caller still learns what its function did.
    if (entry.underMutex) RelSem(area);
    return result;
}

// The uncontended path is the wait, its counts and the release; the messages are kept out of line
// so that the dispatcher takes both in.
int32_t ReqSem(InstanceArea* area) {
    const WaitOutcome outcome = WaitInstanceMutex(area, MutexWaitMs(area->timeoutMs));
    if (outcome == WaitOutcome::Acquired || outcome == WaitOutcome::Abandoned) [[likely]]
        return resultDone;
    return ReportWaitFailure(outcome);
}

int32_t RelSem(InstanceArea* area) {
    if (ReleaseNamedMutex(area->mutex)) [[likely]]
        return resultDone;
    return ReportReleaseFailure();
}

namespace {
// ColdStart keeps the timeout within largestTimeoutMs; an area it never set up still gives
// a wait within range rather than a wrapped one.
int32_t ReportWaitFailure(WaitOutcome outcome) {
    if (outcome == WaitOutcome::TimedOut)
        err(logLevelError, "RARUR> ReqSem() TIMEOUT requesting MUTEX semaphore");
    else
        err(logLevelError, "RARUR> ReqSem() ERROR requesting MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

int32_t ReportReleaseFailure() {
    err(logLevelError, "RARUR> RelSem() ERROR releasing MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

uint32_t MutexWaitMs(int32_t timeoutMs) {
    const int64_t wait = int64_t{timeoutMs} * mutexWaitFactor;
    if (wait < 0) return 0;
    return wait > INT32_MAX ? uint32_t{INT32_MAX} : static_cast<uint32_t>(wait);
}
}
