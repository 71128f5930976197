#include "exchange/card_ready.h"
#include "card/bring_up.h"
#include "codes.h"
#include "instance_area.h"

ResultCode ReadyForRequest(InstanceArea* area, int32_t cr) {
    if (EnsureBoardUp(area, BringUpRetry::EveryCall) != resultDone) return resultError;
    // A CR marked down is refused without a word: the host polls it on every scan.
    if (area->commState[cr] == 0) return resultRefused;
    return resultDone;
}
