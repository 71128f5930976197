/*
 * Keeps, in the bytes shared beside the instance mutex, the request in flight and the given-up
 * numbers that may still be answered. ExchangeMessage sets the pending mark before its put and
 * clears it on every way out, so a mark found by SettleDeadOwner means a process ended in between.
 * StartRequest passes over stale numbers until CountStaleDrop frees them or newer ones push them
 * out. Without a record the calls do nothing and no number counts as stale.
 */
#include "card/outstanding.h"
#include "platform/named_mutex.h"

namespace {
void RemoveStale(OutstandingRecord* record, uint8_t number);
}

// The shared bytes are zeroed when the mutex's object is made; a record of another tag (a
// layout of an older build) is set up afresh rather than read as ours.
OutstandingRecord* OutstandingOf(const InstanceArea* area) {
    auto* record = static_cast<OutstandingRecord*>(NamedMutexShared(area->mutex));
    if (record == nullptr) return nullptr;
    if (record->tag != outstandingTag) {
        *record = OutstandingRecord{};
        record->tag = outstandingTag;
    }
    return record;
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

void AddStale(OutstandingRecord* record, uint8_t number) {
    if (record == nullptr || IsStale(record, number)) return;
    // With 16 numbers held, slot 0 goes, the rest move down and the new number lands in slot 15.
    if (record->staleCount >= staleNumberSlots) RemoveStale(record, record->staleNumbers[0]);
    record->staleNumbers[record->staleCount++] = number;
}

bool IsStale(const OutstandingRecord* record, uint8_t number) {
    if (record == nullptr) return false;
    for (int i = 0; i < record->staleCount && i < staleNumberSlots; ++i)
        if (record->staleNumbers[i] == number) return true;
    return false;
}

void CountStaleDrop(OutstandingRecord* record, uint8_t number) {
    if (record == nullptr) return;
    RemoveStale(record, number);
    ++record->staleDropped;
}

namespace {
// Closes gaps in place and keeps the order, so slot 0 stays the oldest: 7, 9, 4 without 9 becomes
// 7, 4.
void RemoveStale(OutstandingRecord* record, uint8_t number) {
    int count = record->staleCount < staleNumberSlots ? record->staleCount : staleNumberSlots;
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (record->staleNumbers[i] != number) record->staleNumbers[kept++] = record->staleNumbers[i];
    record->staleCount = static_cast<uint8_t>(kept);
}
}
