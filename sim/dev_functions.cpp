// The ten functions of the card library, answered by the simulated card.
#include <cstring>
#include "cif_api.h"
#include "platform/clock.h"
#include "platform/wake_margin.h"
#include "sim/card_handle.h"
#include "sim/fault_match.h"
#include "sim/plant_state.h"
#include "sim/precise_wait.h"
#include "sim/station.h"
#include "sim/trace.h"

using namespace cifsim;

namespace {
// Turns each library call into work on a card's state under that card's lock. A call first
// resolves its handle, which refuses a card that is not open or, where needed, not initialised,
// then lets an injected fault decide the result before the real work starts. DevPutMessage
// computes the answer at once and queues it with a future arrival time; DevGetMessage waits for
// that time and takes the reply out. Messages and resets leave trace lines that are written after
// the lock is released. The order of calls is open, init, put and get, exit, close.
constexpr uint64_t sharedPollMicros = 1000;  // how often a get looks for replies put by other processes

CardHandle* OpenHandle(unsigned short card, short& rc);
CardHandle* InitialisedHandle(unsigned short card, short& rc);
short CopyRecord(const uint8_t* record, unsigned short recordSize, unsigned short size, void* buffer);
int FreeQueueSlot(const CardState& state);
int ArrivedReply(const CardState& state, uint64_t now, uint64_t& next);
void Record(CardHandle& handle, TrafficKind kind, short rc, const CifMessage& message);

// Writes the trace's queued lines when it goes out of scope. Declared before a CardGuard, it
// runs after the guard has released the card's lock.
struct TraceFlush {
    TraceFlush() = default;
    ~TraceFlush() { FlushTrace(); }
    TraceFlush(const TraceFlush&) = delete;
    TraceFlush& operator=(const TraceFlush&) = delete;
};
}  // namespace

extern "C" {

// Opens nest: the shared card is attached on the first open only, and each successful open needs
// its own close. The registry lock is held throughout, so attaching, counting and detaching cannot
// interleave with another open or close.
short CIF_API DevOpenDriver(unsigned short card) {
    CardHandle* handle = HandleOf(card);
    if (handle == nullptr) return badCardNumber;
    LockRegistry();
    short rc = 0;
    if (handle->openCount == 0 && !handle->isPrivate) rc = AttachSharedCard(card, *handle);
    if (rc == 0) {
        ++handle->openCount;
        CardGuard hold(*handle);
        // The open is counted first and taken back when a fault strikes, so a failed open leaves
        // openCount as it was. CallFaultStrikes sets rc, which the next step relies on.
        if (CallFaultStrikes(*handle->state, FaultKind::OpenFails, 0, rc)) --handle->openCount;
    }
    // Undoes the attachment when the first open fails. If an earlier open still holds the card,
    // openCount is above 0 and the state stays attached for it.
    if (rc != 0 && handle->openCount == 0 && !handle->isPrivate && handle->state != nullptr) DetachSharedCard(card, *handle);
    UnlockRegistry();
    return rc;
}

short CIF_API DevCloseDriver(unsigned short card) {
    short rc = 0;
    LockRegistry();
    CardHandle* handle = OpenHandle(card, rc);
    if (handle != nullptr) {
        {
            CardGuard hold(*handle);
            CallFaultStrikes(*handle->state, FaultKind::CloseFails, 0, rc);
        }
        // A close fault makes rc nonzero and skips the decrement, so the card stays open and can
        // be closed again. After two opens the first close leaves openCount at 1 and changes
        // nothing else; the second clears the initialisations and detaches a shared card. The
        // detach comes after the inner block because the guard there still uses the handle's
        // state.
        if (rc == 0 && --handle->openCount == 0) {
            handle->initCount = 0;
            if (!handle->isPrivate) DetachSharedCard(card, *handle);
        }
    }
    UnlockRegistry();
    return rc;
}

short CIF_API DevGetBoardInfo(unsigned short card, unsigned short size, void* buffer) {
    short rc = 0;
    CardHandle* handle = OpenHandle(card, rc);
    if (handle == nullptr) return rc;
    CardGuard hold(*handle);
    if (CallFaultStrikes(*handle->state, FaultKind::BoardInfoFails, 0, rc)) return rc;
    return CopyRecord(handle->state->boardInfo, sizeof handle->state->boardInfo, size, buffer);
}

// Needs an open card only. Initialisations are counted in the handle, so two of them take two
// calls of DevExitBoard before the board counts as uninitialised; the last DevCloseDriver clears
// whatever count is left.
short CIF_API DevInitBoard(unsigned short card, void*) {
    short rc = 0;
    CardHandle* handle = OpenHandle(card, rc);
    if (handle == nullptr) return rc;
    CardGuard hold(*handle);
    if (CallFaultStrikes(*handle->state, FaultKind::InitFails, 0, rc)) return rc;
    ++handle->initCount;
    return 0;
}

short CIF_API DevExitBoard(unsigned short card) {
    short rc = 0;
    CardHandle* handle = InitialisedHandle(card, rc);
    if (handle == nullptr) return rc;
    CardGuard hold(*handle);
    // A fault returns before the decrement, so a failed exit leaves the board initialised.
    if (CallFaultStrikes(*handle->state, FaultKind::ExitFails, 0, rc)) return rc;
    --handle->initCount;
    return 0;
}

short CIF_API DevReset(unsigned short card, unsigned short, uint32_t) {
    short rc = 0;
    CardHandle* handle = InitialisedHandle(card, rc);
    if (handle == nullptr) return rc;
    TraceFlush flush;
    CardGuard hold(*handle);
    CardState& state = *handle->state;
    // The fault is checked before anything is touched: a failed reset leaves queue, bus and
    // stations as they were.
    if (CallFaultStrikes(state, FaultKind::ResetFails, 0, rc)) return rc;
    // A reset is the board's, so every process that uses the card sees it.
    uint64_t now = NowMicros();
    for (QueuedReply& q : state.queue) q.used = 0;
    state.busFreeMicros = 0;  // the exchanges under way end with the replies dropped
    for (SimStation& station : state.stations) station.downUntilMicros = 0;
    // The delay is widened to 64 bits before it becomes microseconds. With ringDelayMs 1500 and a
    // reset at 2,000,000 the join time is 3,500,000.
    state.ringJoinMicros = now + uint64_t{state.ringDelayMs} * 1000;
    ++state.resetCount;
    TraceEvent("reset", now);
    return 0;
}

short CIF_API DevPutMessage(unsigned short card, CifMessage* message, uint32_t) {
    short rc = 0;
    CardHandle* handle = InitialisedHandle(card, rc);
    if (handle == nullptr) return rc;
    if (message == nullptr) return badArgument;
    // A copy, so that the fault check, the answer and the traffic record all work from the same
    // bytes.
    CifMessage request = *message;
    {
        TraceFlush flush;
        CardGuard hold(*handle);
        CardState& state = *handle->state;
        uint64_t now = NowMicros();
        int slot = FreeQueueSlot(state);
        // The put fault comes before the check for space, so it strikes even when the queue is
        // full. Both refusals skip AnswerRequest, and a full queue refuses a request even if it
        // would have brought no reply. The refused put is still recorded below with its rc.
        if (PutFaultStrikes(state, request, RequestIndex(state, request), rc)) {
        } else if (slot < 0) {
            rc = mailboxFull;
        } else {
            Answer answer = AnswerRequest(state, request, now);
            // The request's telegrams wait for the exchanges accepted before it, of any process.
            // Without a baud rate there is no bus to wait for: replies stay immediate.
            uint64_t start = now;
            // Requests share one bus and are served one after another. At now 1000 with the bus
            // busy until 5000, a request needing 2000 starts at 5000 and moves busFreeMicros to
            // 7000; its reply arrives at 5000 plus delayMicros. An idle bus lets it start at now.
            if (answer.busMicros > 0) {
                if (state.busFreeMicros > now) start = state.busFreeMicros;
                state.busFreeMicros = start + answer.busMicros;
            }
            if (answer.reply) {
                QueuedReply& q = state.queue[slot];
                q.used = 1;
                q.cr = request.data[0];
                q.arrivalMicros = start + answer.delayMicros;
                // Orders replies that arrive in the same microsecond, since a slot's position in
                // the queue says nothing about its age.
                q.sequence = state.nextSequence++;
                q.message = answer.message;
            }
            if (answer.reply && !handle->isPrivate) KeepValuesAfter(state, request, answer.message);
        }
        Record(*handle, TrafficKind::Put, rc, request);
    }
    return rc;
}

short CIF_API DevGetMessage(unsigned short card, unsigned short size, CifMessage* message, uint32_t timeoutMs) {
    short rc = 0;
    CardHandle* handle = InitialisedHandle(card, rc);
    if (handle == nullptr) return rc;
    if (message == nullptr || size < 8) return badArgument;
    uint64_t deadline = NowMicros() + uint64_t{timeoutMs} * 1000;
    {
        TraceFlush flush;
        CardGuard hold(*handle);
        if (CallFaultStrikes(*handle->state, FaultKind::GetFails, 0, rc)) {
            Record(*handle, TrafficKind::Get, rc, CifMessage{});
            return rc;
        }
    }
    for (;;) {
        uint64_t now = NowMicros();
        uint64_t next = forever;
        {
            TraceFlush flush;
            CardGuard hold(*handle);
            CardState& state = *handle->state;
            int i = ArrivedReply(state, now, next);
            if (i >= 0) {
                CifMessage reply = state.queue[i].message;
                if (size < 8u + reply.length) return badArgument;  // the reply stays queued
                state.queue[i].used = 0;
                // The whole buffer, so that details past a length of 255 bytes reach the caller too.
                std::memcpy(message, &reply, size < sizeof reply ? size : sizeof reply);
                Record(*handle, TrafficKind::Get, 0, reply);
                return 0;
            }
        }
        if (now >= deadline) {
            TraceFlush flush;
            CardGuard hold(*handle);
            Record(*handle, TrafficKind::Get, getTimeout, CifMessage{});
            return getTimeout;
        }
        uint64_t wake = next < deadline ? next : deadline;
        // Another process may put a message at any time; a private card is this process's alone.
        // A poll is a plain sleep, which oversleeps by the timer slack and more: one that ended
        // shortly before a reply's arrival would wake past it, so a reply due within that much of
        // the poll is waited for instead (the card polls a little later, once).
        if (!handle->isPrivate && wake > now + sharedPollMicros &&
            !(wake == next && next <= now + sharedPollMicros + WakeMarginMicros()))
            wake = now + sharedPollMicros;
        // A reply due is waited for to its microsecond; the timeout and the polls need no such care.
        if (wake == next) WaitUntilPrecisely(wake);
        else SleepMicros(wake - now, ClockUser::Card);
    }
}

short CIF_API DevGetTaskState(unsigned short card, unsigned short task, unsigned short size, void* buffer) {
    short rc = 0;
    CardHandle* handle = InitialisedHandle(card, rc);
    if (handle == nullptr) return rc;
    if (task != 1 || buffer == nullptr) return badArgument;
    CardGuard hold(*handle);
    CardState& state = *handle->state;
    if (CallFaultStrikes(state, FaultKind::TaskStateFails, 0, rc)) return rc;
    // Starts as all zeros, which is what the caller gets while the card is outside the ring: no
    // station is then shown as connected. Inside it, the station with CR 10 sets bit 2 of byte 1.
    uint8_t bits[cifTaskStateSize] = {};
    uint64_t now = NowMicros();
    // Bit 0 of byte 0 is the card's place in the token ring; the other bits are the CRs' connections.
    if (InRing(state, now)) {
        bits[0] = 1;
        for (const SimStation& station : state.stations)
            if (station.used && Connected(station, now)) bits[station.cr / 8] |= static_cast<uint8_t>(1u << (station.cr % 8));
    }
    return CopyRecord(bits, sizeof bits, size, buffer);
}

short CIF_API DevGetInfo(unsigned short card, unsigned short infoNumber, unsigned short size, void* buffer) {
    short rc = 0;
    CardHandle* handle = OpenHandle(card, rc);
    if (handle == nullptr) return rc;
    CardGuard hold(*handle);
    CardState& state = *handle->state;
    // Needs an open card but no initialised board. The fault is checked before the number is, so
    // it can strike for a number the switch would refuse.
    if (CallFaultStrikes(state, FaultKind::InfoFails, infoNumber, rc)) return rc;
    switch (infoNumber) {
    case cifInfoVersion: return CopyRecord(state.versionInfo, sizeof state.versionInfo, size, buffer);
    case cifInfoFirmware: return CopyRecord(state.firmwareInfo, sizeof state.firmwareInfo, size, buffer);
    case cifInfoDevice: return CopyRecord(state.deviceInfo, sizeof state.deviceInfo, size, buffer);
    default: return badArgument;
    }
}

}  // extern "C"

namespace {
// Leaves rc alone on success, so callers start it at 0. On failure it returns null with the reason
// in rc.
CardHandle* OpenHandle(unsigned short card, short& rc) {
    CardHandle* handle = HandleOf(card);
    if (handle == nullptr) {
        rc = badCardNumber;
        return nullptr;
    }
    if (handle->openCount == 0 || handle->state == nullptr) {
        rc = cardNotOpened;
        return nullptr;
    }
    return handle;
}

CardHandle* InitialisedHandle(unsigned short card, short& rc) {
    CardHandle* handle = OpenHandle(card, rc);
    if (handle != nullptr && handle->initCount == 0) {
        rc = boardNotInitialised;
        return nullptr;
    }
    return handle;
}

// Copies the smaller of the two sizes and still returns 0 when the record is cut short. Bytes of a
// larger buffer past the record are left as they were.
short CopyRecord(const uint8_t* record, unsigned short recordSize, unsigned short size, void* buffer) {
    if (buffer == nullptr) return badArgument;
    std::memcpy(buffer, record, size < recordSize ? size : recordSize);
    return 0;
}

int FreeQueueSlot(const CardState& state) {
    for (int i = 0; i < maxQueued; ++i)
        if (!state.queue[i].used) return i;
    return -1;
}

// The oldest reply that has arrived by `now`, or -1; `next` gets the earliest arrival still to come.
int ArrivedReply(const CardState& state, uint64_t now, uint64_t& next) {
    int best = -1;
    next = forever;
    for (int i = 0; i < maxQueued; ++i) {
        const QueuedReply& q = state.queue[i];
        if (!q.used) continue;
        if (q.arrivalMicros > now) {
            if (q.arrivalMicros < next) next = q.arrivalMicros;
            continue;
        }
        // Arrival time decides, then the sequence number. At now 100, with arrivals at 90
        // (sequence 7), 90 (sequence 5) and 120, the one with sequence 5 is chosen and next
        // becomes 120.
        const QueuedReply* b = best < 0 ? nullptr : &state.queue[best];
        if (b == nullptr || q.arrivalMicros < b->arrivalMicros ||
            (q.arrivalMicros == b->arrivalMicros && q.sequence < b->sequence))
            best = i;
    }
    return best;
}

// Call it with the card's lock held and a TraceFlush in an outer position, as the put and get
// paths do.
void Record(CardHandle& handle, TrafficKind kind, short rc, const CifMessage& message) {
    uint64_t now = NowMicros();
    if (handle.keepTraffic) KeepTrafficRecord(handle, TrafficRecord{kind, now, rc, message});
    TraceMessage(kind == TrafficKind::Put ? "put" : "get", now, rc, message);
}
}  // namespace
