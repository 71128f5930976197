// What the processes of one instance share beside the instance mutex about the card's mailbox:
// the request in flight and the numbers whose replies may still come. A process that takes the
// mutex after one that died in the middle of an exchange learns from it what was left behind,
// and every process learns which late replies are not answers to its own requests.
#pragma once
#include <cstdint>
#include "instance_area.h"

constexpr uint32_t outstandingTag = 0x584F424D;   // "MBOX", version 1
constexpr int staleNumberSlots = 16;

// Fixed-width fields only: processes of either word size read the same bytes.
struct OutstandingRecord {
    uint32_t tag;
    uint8_t pending;          // 1 from before a put until its reply is taken or given up
    uint8_t pendingCr;
    uint8_t pendingNumber;
    uint8_t staleCount;       // numbers in use at the front of staleNumbers, oldest first
    uint8_t staleNumbers[staleNumberSlots];
    uint32_t staleDropped;    // stale replies dropped by the instance since the record was made
};
static_assert(sizeof(OutstandingRecord) <= 256, "the record owns the first 256 shared bytes only");
static_assert(sizeof(OutstandingRecord) == 28, "the same layout on every word size");

// The instance's record, set up on first use; null when the instance has no mutex.
OutstandingRecord* OutstandingOf(const InstanceArea* area);

void MarkPending(OutstandingRecord* record, uint8_t cr, uint8_t number);
void ClearPending(OutstandingRecord* record);
// A request given up on (its reply may still arrive): its number is kept as stale, the oldest
// stale number making room when all slots are taken.
void AddStale(OutstandingRecord* record, uint8_t number);
bool IsStale(const OutstandingRecord* record, uint8_t number);
// A stale reply that came: its number is free again and the drop is counted.
void CountStaleDrop(OutstandingRecord* record, uint8_t number);
