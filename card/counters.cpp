#include "card/counters.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include "cif_message.h"
#include "host_log.h"
#include "platform/clock.h"
#include "platform/real_clock.h"

namespace {
// Longer than every failure message of the driver, so the log line is never cut.
constexpr int failureLineBytes = 256;
// Set up by a start while the tag is being written; readers and hooks leave it alone.
constexpr uint32_t countersSettingUp = 1;

CrCounters* SlotOfCr(InstanceCounters* counters, uint8_t cr);
[[gnu::noinline]] CrCounters* ClaimSlot(InstanceCounters* counters, uint8_t cr);
bool SlotServes(const InstanceCounters* counters, uint8_t known, uint8_t cr);
[[gnu::noinline, gnu::cold]] void RebuildDamaged(InstanceCounters* counters, const char* what);
void SetUp(InstanceCounters* counters);
void CountFaultCode(CrCounters* slot, uint32_t code);
void NoteFailure(CrCounters* slot, FailureKind kind, uint32_t code, const char* text);
void CountFailure(const InstanceArea* area, FailureKind kind, uint32_t code, const char* text);
void BeginLastFailure(CrCounters* slot);
void EndLastFailure(CrCounters* slot);
void StoreMax(uint64_t& field, uint64_t value);
uint32_t LoadWord(const uint32_t& field);
}

InstanceCounters* CountersOf(const InstanceArea* area) { return CountersIn(NamedMutexShared(area->mutex)); }

InstanceCounters* CountersIn(void* shared) {
    if (shared == nullptr) return nullptr;
    auto* counters = reinterpret_cast<InstanceCounters*>(static_cast<unsigned char*>(shared) + countersOffset);
    if (LoadWord(counters->tag) != countersTag || counters->version != countersVersion) return nullptr;
    return counters;
}

// ColdStart runs without the instance mutex, so two processes starting at once decide by one
// exchange of the tag which of them sets the record up. The counts are zero already: the
// object's bytes are zeroed when it is created.
void StartCounters(const InstanceArea* area) {
    void* shared = NamedMutexShared(area->mutex);
    if (shared == nullptr) return;
    auto* counters = reinterpret_cast<InstanceCounters*>(static_cast<unsigned char*>(shared) + countersOffset);
    std::atomic_ref<uint32_t> tag(counters->tag);
    uint32_t expected = 0;
    if (tag.compare_exchange_strong(expected, countersSettingUp, std::memory_order_acquire)) SetUp(counters);
    if (InstanceCounters* ready = CountersOf(area)) {
        // Not under the mutex: processes may start side by side.
        std::atomic_ref<uint64_t>(ready->coldStarts).fetch_add(1, std::memory_order_relaxed);
    }
}

void CountBringUp(const InstanceArea* area, bool boardReady) {
    InstanceCounters* counters = CountersOf(area);
    if (counters == nullptr) return;
    AddCounter(boardReady ? counters->boardsReady : counters->bringUps);
}

void CountWarmStart(const InstanceArea* area) {
    if (InstanceCounters* counters = CountersOf(area)) AddCounter(counters->warmStarts);
}

WaitOutcome WaitInstanceMutex(const InstanceArea* area, uint32_t waitMs) {
    WaitOutcome outcome = WaitNamedMutex(area->mutex, 0);
    bool waited = false;
    uint64_t waitMicros = 0;
    if (outcome == WaitOutcome::TimedOut && waitMs > 0) {
        // The mutex waits in real time in every run, so it is timed on the real clock.
        const uint64_t started = SteadyMicros();
        outcome = WaitNamedMutex(area->mutex, waitMs);
        waitMicros = SteadyMicros() - started;
        waited = true;
    }
    InstanceCounters* counters = CountersOf(area);
    if (counters == nullptr) return outcome;
    switch (outcome) {
    case WaitOutcome::Abandoned:
        AddCounter(counters->mutexAbandoned);
        [[fallthrough]];
    case WaitOutcome::Acquired:
        AddCounter(counters->mutexAcquired);
        if (waited) {
            AddCounter(counters->mutexWaits);
            AddCounter(counters->mutexWaitMicrosTotal, waitMicros);
            StoreMax(counters->mutexWaitMicrosLongest, waitMicros);
        }
        break;
    // Without the mutex, other processes may count at the same moment.
    case WaitOutcome::TimedOut:
        std::atomic_ref<uint64_t>(counters->mutexTimeouts).fetch_add(1, std::memory_order_relaxed);
        break;
    case WaitOutcome::Failed:
        std::atomic_ref<uint64_t>(counters->mutexFailures).fetch_add(1, std::memory_order_relaxed);
        break;
    }
    return outcome;
}

CrCounters* CountRequestSent(const InstanceArea* area, InstanceCounters* counters) {
    if (counters == nullptr) return nullptr;
    const uint8_t cr = area->request.data[0];
    CrCounters* slot = SlotOfCr(counters, cr);
    RequestKind kind = requestRead;
    if (area->request.command == cifCommandLookup)
        kind = requestLookup;
    else if (area->request.data[7] == cifServiceAbort)
        kind = requestAbort;
    else if (area->request.data[7] == cifServiceWrite)
        kind = requestWrite;
    AddCounter(slot->sent[kind]);
    std::atomic_ref<uint16_t>(counters->crOfNumber[area->request.number])
        .store(static_cast<uint16_t>(cr + 1), std::memory_order_relaxed);
    return slot;
}

CrCounters* CountedSlotOf(const InstanceArea* area) {
    InstanceCounters* counters = CountersOf(area);
    return counters == nullptr ? nullptr : SlotOfCr(counters, area->request.data[0]);
}

void CountReplyTaken(CrCounters* slot, const ClockMark& put) {
    if (slot == nullptr) return;
    const uint64_t micros = MicrosSince(put);
    AddCounter(slot->replies);
    AddCounter(slot->replyMicrosTotal, micros);
    AddCounter(slot->replyMicros[ReplyTimeBucket(micros)]);
    StoreMax(slot->replyMicrosMax, micros);
}

void CountPositiveReply(CrCounters* slot) {
    if (slot != nullptr) AddCounter(slot->positive);
}

// A failure is rare next to the exchanges, so formatting its message here costs the scan
// nothing; it is formatted once, for the log and for the record alike (vsnprintf of numbers
// and texts neither allocates nor calls the system).
void ReportFailure(const InstanceArea* area, FailureKind kind, uint32_t code, const char* format, ...) {
    char text[failureLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    err(logLevelError, "%s", text);
    CountFailure(area, kind, code, text);
}

// Follows the fault's own ReportFailure, whose message it keeps; the kind and code get finer.
void CountRemoteError(const InstanceArea* area, uint8_t errClass, uint8_t errCode) {
    CrCounters* slot = CountedSlotOf(area);
    if (slot == nullptr) return;
    RemoteErrorCount* match = nullptr;
    for (RemoteErrorCount& entry : slot->remoteErrors) {
        if (LoadCounter(entry.count) == 0) {
            entry.errClass = errClass;
            entry.errCode = errCode;
        }
        if (entry.errClass == errClass && entry.errCode == errCode) {
            match = &entry;
            break;
        }
    }
    AddCounter(match != nullptr ? match->count : slot->otherRemoteErrors);
    BeginLastFailure(slot);
    slot->lastFailureKind = failureRemoteError;
    slot->lastFailureCode = uint32_t{errClass} << 8 | errCode;
    EndLastFailure(slot);
}

// The fault that starts the wait is counted here, as the wait takes its place in the judging.
void CountTokenRingWait(const InstanceArea* area, uint8_t fault) {
    CrCounters* slot = CountedSlotOf(area);
    if (slot == nullptr) return;
    AddCounter(slot->tokenRingWaits);
    CountFaultCode(slot, fault);
    BeginLastFailure(slot);
    StoreCounter(slot->lastFailureUnixMicros, UnixMicros());
    slot->lastFailureKind = failureFault;
    slot->lastFailureCode = fault;
    slot->lastFailureText[0] = 0;
    EndLastFailure(slot);
}

void CountRetry(const InstanceArea* area) {
    if (CrCounters* slot = CountedSlotOf(area)) AddCounter(slot->retries);
}

void CountStaleReply(const InstanceArea* area, uint8_t number, uint8_t crIfUnknown) {
    InstanceCounters* counters = CountersOf(area);
    if (counters == nullptr) return;
    uint16_t sentOn = std::atomic_ref<uint16_t>(counters->crOfNumber[number]).load(std::memory_order_relaxed);
    if (sentOn > 256) {
        RebuildDamaged(counters, "a request number's CR");
        sentOn = 0;
    }
    const uint8_t cr = sentOn != 0 ? static_cast<uint8_t>(sentOn - 1) : crIfUnknown;
    AddCounter(SlotOfCr(counters, cr)->staleDropped);
}

// The request in `request` is no longer the dead process's, so its CR comes from the caller.
void ReportOwnerDied(const InstanceArea* area, uint8_t cr, uint8_t number, const char* format, ...) {
    char text[failureLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    err(logLevelError, "%s", text);
    InstanceCounters* counters = CountersOf(area);
    if (counters == nullptr) return;
    CrCounters* slot = SlotOfCr(counters, cr);
    AddCounter(slot->ownerDied);
    NoteFailure(slot, failureOwnerDied, number, text);
}

namespace {
// Any process of the user can write the shared bytes (a crashed writer, a build of another
// version, a stray tool): a map entry is used only when it names a slot in the record that
// serves this CR, else the record is counted anew instead of being written out of bounds.
CrCounters* SlotOfCr(InstanceCounters* counters, uint8_t cr) {
    const uint8_t known = std::atomic_ref<uint8_t>(counters->slotOfCr[cr]).load(std::memory_order_relaxed);
    if (known != 0) {
        if (SlotServes(counters, known, cr)) return &counters->crs[known - 1];
        RebuildDamaged(counters, "the CR map");
    }
    return ClaimSlot(counters, cr);
}

// A slot is claimed before the map points to it, so a reader never sees a mapped slot that
// names no CR.
CrCounters* ClaimSlot(InstanceCounters* counters, uint8_t cr) {
    uint32_t slot = counters->slotsInUse;
    if (slot < crSlots) {
        counters->crs[slot].cr = cr;
        std::atomic_ref<uint32_t>(counters->crs[slot].inUse).store(1, std::memory_order_release);
        std::atomic_ref<uint32_t>(counters->slotsInUse).store(slot + 1, std::memory_order_release);
    } else {
        slot = otherCrSlot;
        counters->crs[slot].cr = otherCrs;
        std::atomic_ref<uint32_t>(counters->crs[slot].inUse).store(1, std::memory_order_release);
    }
    std::atomic_ref<uint8_t>(counters->slotOfCr[cr]).store(static_cast<uint8_t>(slot + 1), std::memory_order_release);
    return &counters->crs[slot];
}

bool SlotServes(const InstanceCounters* counters, uint8_t known, uint8_t cr) {
    const uint32_t slot = known - 1u;
    if (slot == static_cast<uint32_t>(otherCrSlot)) return counters->crs[slot].cr == otherCrs;
    return slot < counters->slotsInUse && counters->slotsInUse <= static_cast<uint32_t>(crSlots) &&
           counters->crs[slot].cr == cr;
}

// Under the instance mutex, as every hook that reads the map: the counts start again from
// zero, with a new start time, and a monitor sees them do so.
void RebuildDamaged(InstanceCounters* counters, const char* what) {
    err(logLevelError, "RARUR> Counters of the instance found damaged (%s), counting anew", what);
    std::atomic_ref<uint32_t>(counters->tag).store(countersSettingUp, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memset(reinterpret_cast<unsigned char*>(counters) + offsetof(InstanceCounters, countingSinceUnixMicros), 0,
                sizeof(InstanceCounters) - offsetof(InstanceCounters, countingSinceUnixMicros));
    SetUp(counters);
}

void SetUp(InstanceCounters* counters) {
    counters->version = countersVersion;
    counters->recordBytes = sizeof(InstanceCounters);
    StoreCounter(counters->countingSinceUnixMicros, UnixMicros());
    std::atomic_ref<uint32_t>(counters->tag).store(countersTag, std::memory_order_release);
}

void CountFaultCode(CrCounters* slot, uint32_t code) {
    AddCounter(slot->faults);
    for (FaultCount& entry : slot->faultCodes) {
        if (LoadCounter(entry.count) == 0) entry.code = code;
        if (entry.code == code) {
            AddCounter(entry.count);
            return;
        }
    }
    AddCounter(slot->otherFaultCodes);
}

void CountFailure(const InstanceArea* area, FailureKind kind, uint32_t code, const char* text) {
    CrCounters* slot = CountedSlotOf(area);
    if (slot == nullptr) return;
    switch (kind) {
    case failurePutFailed: AddCounter(slot->putFailed); break;
    case failureReplyTimeout: AddCounter(slot->replyTimeouts); break;
    case failureGetFailed: AddCounter(slot->getFailed); break;
    case failureWrongNumber: AddCounter(slot->wrongNumber); break;
    case failureFault: CountFaultCode(slot, code); break;
    case failureTokenRing: AddCounter(slot->tokenRingFailures); break;
    case failureNone:
    case failureOwnerDied:
    case failureRemoteError: break;
    }
    NoteFailure(slot, kind, code, text);
}

void NoteFailure(CrCounters* slot, FailureKind kind, uint32_t code, const char* text) {
    BeginLastFailure(slot);
    StoreCounter(slot->lastFailureUnixMicros, UnixMicros());
    slot->lastFailureKind = kind;
    slot->lastFailureCode = code;
    std::snprintf(slot->lastFailureText, sizeof slot->lastFailureText, "%s", text);
    EndLastFailure(slot);
}

void BeginLastFailure(CrCounters* slot) {
    AddCounter(slot->lastFailureSequence);
    std::atomic_thread_fence(std::memory_order_release);
}

void EndLastFailure(CrCounters* slot) {
    std::atomic_thread_fence(std::memory_order_release);
    AddCounter(slot->lastFailureSequence);
}

void StoreMax(uint64_t& field, uint64_t value) {
    if (value > LoadCounter(field)) StoreCounter(field, value);
}

uint32_t LoadWord(const uint32_t& field) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_acquire);
}
}
