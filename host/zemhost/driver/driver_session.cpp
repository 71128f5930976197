// Loading the driver and calling it.
#include "host/zemhost/driver/driver_session.h"
#include "host/zemhost/driver/defined_crs.h"
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/platform/driver_library.h"
#include "host/zemhost/platform/host_time.h"

namespace {
// A larger figure than any area could need means the library is not the driver we expect.
constexpr int32_t largestSaneArea = 1 << 20;
}

bool LoadDriver(DriverSession& session, const std::string& path, std::string& why) {
    session.zemMain = LoadDriverLibrary(path, why);
    return session.zemMain != nullptr;
}

// Every call into the driver goes through here, and LoadDriver must have succeeded first, as
// zemMain is called without a check. The outcome carries both the driver's result and what it
// logged, from which a failure can be explained.
CallOutcome CallDriver(DriverSession& session, int32_t function, void* params, const std::string& what) {
    CallRecord call{};
    // No area exists before StartInstance has sized one, so its first DriverInfo query goes out
    // with a null pointer.
    call.area = session.area.empty() ? nullptr : session.area.data();
    call.function = function;
    call.instance = session.instance;
    call.params = params;
    // Taken before the call, so that the lines collected afterwards leave out those of earlier
    // calls.
    uint64_t mark = MarkDriverLog();
    BeginLongCall(what);
    CallOutcome outcome;
    int64_t started = ReadMonotonicMicros();
    outcome.result = session.zemMain(&call);
    outcome.elapsedMicros = ReadMonotonicMicros() - started;
    outcome.elapsedMs = outcome.elapsedMicros / 1000;
    EndLongCall();
    outcome.lastLine = FindLastDriverLineSince(mark);
    outcome.lines = CollectDriverLinesSince(mark);
    return outcome;
}

CallOutcome QueryDriverInfo(DriverSession& session, DriverInfoRecord& info) {
    info = DriverInfoRecord{};
    return CallDriver(session, functionDriverInfo, &info, "driver info");
}

CallOutcome StartInstance(DriverSession& session, int32_t instance, int32_t timeoutMs, std::string& why) {
    DriverInfoRecord info{};
    CallOutcome outcome = QueryDriverInfo(session, info);
    if (outcome.result != 0) {
        why = "DriverInfo failed";
        return outcome;
    }
    int32_t areaSize = info.areaSize;
    if (areaSize <= 0 || areaSize > largestSaneArea) {
        why = "the driver reports an area size of " + std::to_string(areaSize) + " bytes";
        // The query itself returned 0, so a failing result is set here for callers that test only
        // the result.
        outcome.result = 2;
        return outcome;
    }
    session.area.assign(static_cast<size_t>(areaSize), 0);
    session.instance = instance;
    session.timeoutMs = timeoutMs;
    StartParams start{};
    // Whole units of 10 ms: 255 ms becomes 25.
    start.startTimeout = timeoutMs / 10;
    outcome = CallDriver(session, functionColdStart, &start, "cold start");
    if (outcome.result != 0) {
        why = "cold start of instance " + std::to_string(instance) + " failed";
        return outcome;
    }
    // Set only after a cold start that succeeded; EndInstance does nothing without it.
    session.started = true;
    NameInitFileForReasons(FormInitFileName(instance));
    return outcome;
}

// May be called again or without a start; the outcome of the end call is not reported.
void EndInstance(DriverSession& session) {
    if (!session.started) return;
    CallDriver(session, functionEndZem, nullptr, "end");
    session.started = false;
}
