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
#include "function_number.h"
#include "host_log.h"
#include "platform/named_mutex.h"

namespace {
using FunctionRun = ResultCode (*)(CallRecord* call);

struct FunctionEntry {
    FunctionNumber number;
    FunctionRun run;
    bool underMutex;
    bool refusedAfterEnd;
};

constexpr FunctionEntry functionEntries[] = {
    {functionColdStart, ColdStart, false, false},
    {functionWarmStart, WarmStart, true, false},
    {functionSingleParse, SingleParse, true, false},
    {functionBlockParse, BlockParse, true, false},
    {functionSingleRead, SingleRead, true, true},
    {functionBlockRead, BlockRead, true, true},
    {functionSingleWrite, SingleWrite, true, false},
    {functionBlockWrite, BlockWrite, true, false},
    {functionEndZem, EndZem, false, false},
    {functionDriverInfo, DriverInfo, false, false},
};

// Numbers 1 to highestFunctionNumber, placed by their number; a null entry is a number
// without a function.
struct FunctionTable {
    FunctionEntry byNumber[highestFunctionNumber];
};

constexpr FunctionTable TableByNumber() {
    FunctionTable table{};
    for (const FunctionEntry& entry : functionEntries) table.byNumber[entry.number - 1] = entry;
    return table;
}

constexpr bool EachNumberOnceInRange() {
    for (const FunctionEntry& entry : functionEntries) {
        if (entry.number < 1 || entry.number > highestFunctionNumber) return false;
        int32_t seen = 0;
        for (const FunctionEntry& other : functionEntries) seen += other.number == entry.number ? 1 : 0;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(EachNumberOnceInRange(), "every function has its own number within 1..highestFunctionNumber");

constexpr FunctionTable functionTable = TableByNumber();

uint32_t MutexWaitMs(int32_t timeoutMs);
[[gnu::noinline, gnu::cold]] ResultCode ReportWaitFailure(WaitOutcome outcome);
[[gnu::noinline, gnu::cold]] ResultCode ReportReleaseFailure();
}

extern "C" int32_t ZEM_CALL ZemMain(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    const int32_t function = call->function;
    if (function < 1 || function > highestFunctionNumber) {
        err(logLevelError, "RARUR> ZemMain, unrecognized function number %d", static_cast<int>(function));
        return resultError;
    }
    const FunctionEntry& entry = functionTable.byNumber[function - 1];
    if (entry.run == nullptr) {
        err(logLevelError, "RARUR> ZemMain, function number %d not supported", static_cast<int>(function));
        return resultError;
    }
    if (entry.refusedAfterEnd && area->shutDown != 0) {
        err(logLevelError, "RARUR> ZemMain, function %d call after shut down !", static_cast<int>(function));
        return resultRefused;
    }
    if (entry.underMutex) {
        const ResultCode held = ReqSem(area);
        if (held != resultDone) return held;
    }
    const ResultCode result = entry.run(call);
    // A failed release is logged by RelSem; the caller still learns what its function did.
    if (entry.underMutex) RelSem(area);
    return result;
}

// The uncontended path is the wait, its counts and the release; the messages are kept out of line
// so that the dispatcher takes both in.
ResultCode ReqSem(InstanceArea* area) {
    const WaitOutcome outcome = WaitInstanceMutex(area, MutexWaitMs(area->timeoutMs));
    if (outcome == WaitOutcome::Acquired || outcome == WaitOutcome::Abandoned) [[likely]]
        return resultDone;
    return ReportWaitFailure(outcome);
}

ResultCode RelSem(InstanceArea* area) {
    if (ReleaseNamedMutex(area->mutex)) [[likely]]
        return resultDone;
    return ReportReleaseFailure();
}

namespace {
// ColdStart keeps the timeout within largestTimeoutMs; an area it never set up still gives
// a wait within range rather than a wrapped one.
ResultCode ReportWaitFailure(WaitOutcome outcome) {
    if (outcome == WaitOutcome::TimedOut)
        err(logLevelError, "RARUR> ReqSem() TIMEOUT requesting MUTEX semaphore");
    else
        err(logLevelError, "RARUR> ReqSem() ERROR requesting MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

ResultCode ReportReleaseFailure() {
    err(logLevelError, "RARUR> RelSem() ERROR releasing MUTEX semaphore %d", static_cast<int>(LastErrorCode()));
    return resultError;
}

uint32_t MutexWaitMs(int32_t timeoutMs) {
    const int64_t wait = int64_t{timeoutMs} * mutexWaitFactor;
    if (wait < 0) return 0;
    return wait > INT32_MAX ? uint32_t{INT32_MAX} : static_cast<uint32_t>(wait);
}
}
