// Deciding which injected faults strike a request or a library call.
#pragma once
#include <cstdint>
#include "cif_message.h"
#include "sim/card_state.h"
#include "sim/injected_fault.h"

namespace cifsim {

// The faults that strike one request, gathered before it is answered.
struct MessageFaults {
    bool noReply = false;
    const SimFault* replyFault = nullptr;  // negative reply to give instead of the station's
    uint32_t lateMs = 0;
    bool wrongNumber = false;
};

// The service bit of a request (serviceRead ... serviceLookup), 0 for none.
uint8_t ServiceOf(const CifMessage& request);
// A DevPutMessage fault: true and the result when one strikes this request.
bool PutFaultStrikes(CardState& state, const CifMessage& request, int32_t index, short& rc);
MessageFaults GatherMessageFaults(CardState& state, const CifMessage& request, int32_t index);
// A fault of a library call (OpenFails ... CloseFails, GetFails): true and the result when one strikes.
bool CallFaultStrikes(CardState& state, FaultKind kind, uint16_t infoNumber, short& rc);
// An abort of `cr` ends the faults that last until the CR is aborted.
void EndFaultsUntilAbort(CardState& state, uint8_t cr);
// An abort of `cr` cancels the CR's replies still on their way, as an aborted connection's
// confirmations never come, unless a DeliverAfterAbort fault makes them come anyway.
void CancelRepliesOnTheirWay(CardState& state, uint8_t cr, uint64_t now);

}  // namespace cifsim
