#include "card/outstanding.h"
#include "card/counters_record.h"
#include "host_log.h"
#include "platform/named_mutex.h"

static_assert(countersOffset + sizeof(InstanceCounters) <= givenUpOffset, "the counters end before the numbers given up on");

namespace {
[[gnu::noinline, gnu::cold]] OutstandingRecord* SetUpAfresh(OutstandingRecord* record);
GivenUpNumbers* GivenUpOf(const OutstandingRecord* record);
}

// The shared bytes are zeroed when the mutex's object is made. A record of another tag (a
// layout of an older build) or with a field no driver writes (a stray write by some other
// program) is set up afresh rather than read as ours; only the latter is logged.
OutstandingRecord* OutstandingOf(const InstanceArea* area) {
    auto* record = static_cast<OutstandingRecord*>(NamedMutexShared(area->mutex));
    if (record == nullptr) return nullptr;
    const bool ours = record->tag == outstandingTag;
    if (ours && record->pending <= 1 && record->reserved == 0) return record;
    return SetUpAfresh(record);
}

void MarkPending(OutstandingRecord* record, uint8_t cr, uint8_t number) {
    if (record == nullptr) return;
    record->pendingCr = cr;
    record->pendingNumber = number;
    record->pending = 1;
}

void ClearPending(OutstandingRecord* record) {
    if (record != nullptr) record->pending = 0;
}

// The marks only order the numbers given up on; 0 is kept for "not given up".
void AddStale(OutstandingRecord* record, uint8_t number) {
    if (record == nullptr) return;
    uint32_t mark = record->lastGiveUp + 1;
    if (mark == 0) mark = 1;
    record->lastGiveUp = mark;
    GivenUpOf(record)->mark[number] = mark;
}

bool IsStale(const OutstandingRecord* record, uint8_t number) {
    return record != nullptr && GivenUpOf(record)->mark[number] != 0;
}

void CountStaleDrop(OutstandingRecord* record, uint8_t number) {
    if (record == nullptr) return;
    GivenUpOf(record)->mark[number] = 0;
    ++record->staleDropped;
}

// Ages are taken relative to the latest mark, so that the order holds across the marks'
// wrap-around.
uint8_t TakeNumber(OutstandingRecord* record, uint8_t from) {
    if (record == nullptr) return from;
    GivenUpNumbers* givenUp = GivenUpOf(record);
    uint8_t oldest = from;
    uint32_t oldestAge = 0;
    for (int skipped = 0; skipped < messageNumbers; ++skipped) {
        const uint8_t number = static_cast<uint8_t>(from + skipped);
        const uint32_t mark = givenUp->mark[number];
        if (mark == 0) return number;
        const uint32_t age = record->lastGiveUp - mark;
        if (skipped == 0 || age > oldestAge) {
            oldest = number;
            oldestAge = age;
        }
    }
    givenUp->mark[oldest] = 0;
    return oldest;
}

namespace {
OutstandingRecord* SetUpAfresh(OutstandingRecord* record) {
    if (record->tag == outstandingTag || record->tag != 0)
        err(logLevelError, "RARUR> Mail box record beside the instance mutex not valid, set up afresh");
    *record = OutstandingRecord{};
    *GivenUpOf(record) = GivenUpNumbers{};
    record->tag = outstandingTag;
    return record;
}

GivenUpNumbers* GivenUpOf(const OutstandingRecord* record) {
    auto* shared = reinterpret_cast<unsigned char*>(const_cast<OutstandingRecord*>(record));
    return reinterpret_cast<GivenUpNumbers*>(shared + givenUpOffset);
}
}
