// Injected faults: matching a request or call, and using up the ones that last for a count.
#include "sim/fault_match.h"

namespace cifsim {

namespace {
// Decides whether an injected fault applies and uses up its lifetime as it does. Matching comes
// first and has no side effects; striking may lower a count, retire the fault or advance its
// random state, so it must happen only once per matching request or call. The functions change the
// card's state in place, and the callers in the card library hold the card's lock around them. An
// abort can both end faults and drop replies that have not arrived yet.
bool Matches(const SimFault& fault, const CifMessage& request, int32_t index);
bool Strikes(SimFault& fault);
}  // namespace

// The result is a single bit to be tested against a fault's services mask. A lookup is known by
// its command alone; other services are read from data byte 7 of a request.
uint8_t ServiceOf(const CifMessage& request) {
    if (request.command == cifCommandLookup) return serviceLookup;
    if (request.command != cifCommandRequest) return 0;
    switch (request.data[7]) {
    case cifServiceRead: return serviceRead;
    case cifServiceWrite: return serviceWrite;
    case cifServiceAbort: return serviceAbort;
    default: return 0;
    }
}

bool PutFaultStrikes(CardState& state, const CifMessage& request, int32_t index, short& rc) {
    for (SimFault& fault : state.faults) {
        if (!fault.used || fault.kind != static_cast<uint8_t>(FaultKind::PutFails)) continue;
        // The order matters: Strikes runs only after a match, so requests the fault does not cover
        // leave its count and random state untouched.
        if (Matches(fault, request, index) && Strikes(fault)) {
            rc = fault.rc;
            return true;
        }
    }
    return false;
}

// Several faults can strike one request: two late replies of 200 and 300 ms add up to 500. Only
// the first reply fault that strikes is kept, and later ones are not used up. Faults of library
// calls reach the default case and keep their counts.
MessageFaults GatherMessageFaults(CardState& state, const CifMessage& request, int32_t index) {
    MessageFaults found;
    for (SimFault& fault : state.faults) {
        if (!fault.used || !Matches(fault, request, index)) continue;
        switch (static_cast<FaultKind>(fault.kind)) {
        case FaultKind::ReplyFault:
            if (found.replyFault == nullptr && Strikes(fault)) found.replyFault = &fault;
            break;
        case FaultKind::NoReply:
            if (Strikes(fault)) found.noReply = true;
            break;
        case FaultKind::LateReply:
            if (Strikes(fault)) found.lateMs += fault.delayMs;
            break;
        case FaultKind::WrongNumber:
            if (Strikes(fault)) found.wrongNumber = true;
            break;
        default:
            break;
        }
    }
    return found;
}

bool CallFaultStrikes(CardState& state, FaultKind kind, uint16_t infoNumber, short& rc) {
    for (SimFault& fault : state.faults) {
        if (!fault.used || fault.kind != static_cast<uint8_t>(kind)) continue;
        // A fault with infoNumber 0 covers every number; the test is limited to InfoFails because
        // other calls pass 0.
        if (kind == FaultKind::InfoFails && fault.infoNumber != 0 && fault.infoNumber != infoNumber) continue;
        if (Strikes(fault)) {
            rc = fault.rc;
            return true;
        }
    }
    return false;
}

void EndFaultsUntilAbort(CardState& state, uint8_t cr) {
    for (SimFault& fault : state.faults)
        if (fault.used && fault.span == static_cast<uint8_t>(FaultSpan::UntilAbort) && (fault.cr == 0 || fault.cr == cr))
            fault.used = 0;
}

void CancelRepliesOnTheirWay(CardState& state, uint8_t cr, uint64_t now) {
    for (SimFault& fault : state.faults) {
        // Any service and index: the fault is about the CR's connection, not one request.
        if (!fault.used || fault.kind != static_cast<uint8_t>(FaultKind::DeliverAfterAbort)) continue;
        // A strike leaves before the queue is touched, so the replies still arrive. Without one,
        // only replies with an arrival after now are dropped; those already arrived can still be
        // fetched.
        if ((fault.cr == 0 || fault.cr == cr) && Strikes(fault)) return;
    }
    for (QueuedReply& q : state.queue)
        if (q.used && q.cr == cr && q.arrivalMicros > now) q.used = 0;
}

namespace {
bool Matches(const SimFault& fault, const CifMessage& request, int32_t index) {
    uint8_t cr = request.data[0];
    if (fault.cr != 0 && fault.cr != cr) return false;
    // A request without a known service gives 0 here and so matches no fault.
    if ((fault.services & ServiceOf(request)) == 0) return false;
    return fault.index < 0 || fault.index == index;
}

bool Strikes(SimFault& fault) {
    switch (static_cast<FaultSpan>(fault.span)) {
    case FaultSpan::Permanent:
    case FaultSpan::UntilAbort:
        return true;
    case FaultSpan::Count:
        if (fault.remaining == 0) return false;
        // With remaining at 2 the fault strikes twice; the second strike brings it to 0 and frees
        // the entry, yet still counts.
        if (--fault.remaining == 0) fault.used = 0;
        return true;
    case FaultSpan::Probability: {
        // xorshift32: the same seed gives the same sequence of strikes on every run.
        uint32_t x = fault.random;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        fault.random = x;
        // The highest threshold is tested separately because x can itself be 0xFFFFFFFF, which the
        // comparison alone would miss.
        return fault.threshold == 0xFFFFFFFFu || x < fault.threshold;
    }
    }
    return false;
}
}  // namespace

}  // namespace cifsim
