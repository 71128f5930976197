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
    {EndZem, false, false},      // 11
    {nullptr, false, false},     // 12
    {nullptr, false, false},     // 13
    {DriverInfo, false, false},  // 14
    {nullptr, false, false},     // 15
    {nullptr, false, false},     // 16
};

uint32_t MutexWaitMs(int32_t timeoutMs);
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

int32_t ReqSem(InstanceArea* area) {
    switch (WaitInstanceMutex(area, MutexWaitMs(area->timeoutMs))) {
    case WaitOutcome::Acquired:
    case WaitOutcome::Abandoned:
        return resultDone;
    case WaitOutcome::TimedOut:
        err(logLevelError, "RARUR> ReqSem() TIMEOUT requesting MUTEX semaphore");
        return resultError;
    case WaitOutcome::Failed:
        break;
    }
    err(logLevelError, "RARUR> ReqSem() ERROR requesting MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

int32_t RelSem(InstanceArea* area) {
    if (ReleaseNamedMutex(area->mutex)) return resultDone;
    err(logLevelError, "RARUR> RelSem() ERROR releasing MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

namespace {
// ColdStart keeps the timeout within largestTimeoutMs; an area it never set up still gives
// a wait within range rather than a wrapped one.
uint32_t MutexWaitMs(int32_t timeoutMs) {
    const int64_t wait = int64_t{timeoutMs} * mutexWaitFactor;
    if (wait < 0) return 0;
    return wait > INT32_MAX ? uint32_t{INT32_MAX} : static_cast<uint32_t>(wait);
}
}
