#include "card/comm_state.h"
#include "card/counters.h"
#include "card/card_port.h"
#include "codes.h"
#include "host_log.h"
#include "platform/clock.h"

namespace {
constexpr int tokenRingChecks = 18;
constexpr unsigned short commTask = 1;
constexpr const char* textWrongState = "RARUR> Error in send request msg.f=%d (ALI_F_VFD_WRONG_STATE)";
}

// The card reports one bit per CR in the first 32 bytes of task 1's state.
ResultCode AutoCheckCommState(InstanceArea* area) {
    uint8_t state[cifTaskStateSize] = {};
    short rc = CardPort().getTaskState(area->cardNumber, commTask, cifTaskStateSize, state);
    if (rc != 0) {
        err(logLevelError, "RARUR> DevGetTaskState failed in AutoCheckCommState rc = %d", int{rc});
        return resultError;
    }
    for (int i = 0; i < tableSize; ++i) area->commState[i] = (state[i >> 3] >> (i & 7)) & 1;
    return resultDone;
}

// Entry 0 of the communication state shows whether the card has joined the token ring.
ResultCode WaitForTokenRing(InstanceArea* area, uint8_t fault) {
    CountTokenRingWait(area, fault);
    for (int check = 0; check < tokenRingChecks; ++check) {
        if (AutoCheckCommState(area) != resultDone) break;
        uint8_t inRing = area->commState[0];
        if (inRing == 1) return resultRefused;
        SleepMs(static_cast<uint32_t>(area->timeoutMs));
    }
    ReportFailure(area, failureTokenRing, fault, textWrongState, int{fault});
    err(logLevelError, "RARUR> Card not in logical token ring yet...");
    err(logLevelError, "RARUR> ...   going into communication error!");
    return resultError;
}
