#include "card/bring_up.h"
#include "card/comm_state.h"
#include "card/counters.h"
#include "card/mailbox.h"
#include "card/mailbox_drain.h"
#include "card/request.h"
#include "codes.h"
#include "entry/entry.h"
#include "host_log.h"
#include "instance_area.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t reconnectPauseMs = 2000;

bool StationClosed(const InstanceArea* area, int32_t stationCr);
}

ResultCode WarmStart(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    int32_t stationCr = static_cast<const WarmStartParams*>(call->params)->stationCr;
    CountWarmStart(area);
    if (EnsureBoardUp(area, BringUpRetry::EveryCall) != resultDone) return resultError;
    SettleBeforeRequest(area);
    // One message may still wait from an exchange that was given up; it is not looked at.
    const short drained = DrainMailbox(area);
    if (drained != 0)
        err(logLevelError, "RARUR> Error in WarmStart when emptying mail box(DevGetMsg), ret=%d",
            static_cast<int>(drained));
    if (area->autoCheck == 1) {
        if (AutoCheckCommState(area) != resultDone) return resultError;
        if (StationClosed(area, stationCr)) {
            err(logLevelInfo, "RARUR> Auto Check in Warm Start found the CR%d still closed", static_cast<int>(stationCr));
            return resultError;
        }
    }
    err(logLevelError, "RARUR: WarmStart() Sedning abort to station %d", static_cast<int>(stationCr));
    // Whatever the card answers, the connection is given its time to come up again.
    SendAbort(area, static_cast<uint8_t>(stationCr));
    SleepMs(reconnectPauseMs);
    return resultDone;
}

namespace {
// A CR outside the comm-state table has no entry that could show it up, so it counts as
// closed rather than being looked up outside the table.
bool StationClosed(const InstanceArea* area, int32_t stationCr) {
    if (stationCr < 0 || stationCr >= tableSize) return true;
    return area->commState[stationCr] == 0;
}
}
