// What the processes of one instance share beside the instance mutex about the card's mailbox:
// the request in flight and the numbers whose replies may still come. A process that takes the
// mutex after one that died in the middle of an exchange learns from it what was left behind,
// and every process learns which late replies are not answers to its own requests.
#pragma once
#include <cstdint>
#include "instance_area.h"
#include "instance_shared.h"
#include "platform/named_mutex.h"

constexpr uint32_t outstandingTag = 0x584F424E;   // "MBOX", version 2
constexpr int messageNumbers = 256;

// Fixed-width fields only: processes of either word size read the same bytes. Any process of
// the user can write them, so nothing read from here is trusted as an index or a count.
struct OutstandingRecord {
    uint32_t tag;
    uint8_t pending;          // 1 from before a put until its reply is taken or given up
    uint8_t pendingCr;
    uint8_t pendingNumber;
    uint8_t reserved;
    uint32_t staleDropped;    // stale replies dropped by the instance since the record was made
    uint32_t lastGiveUp;      // the mark of the latest number given up on
};
static_assert(sizeof(OutstandingRecord) <= 256, "the record owns the first 256 shared bytes only");
static_assert(sizeof(OutstandingRecord) == 16, "the same layout on every word size");

// Per message number, the mark of when its request was given up on (0: not given up, or its
// late reply came). Every number is remembered until its reply comes, however many requests
// are given up on meanwhile. It lies at the end of the shared bytes, after the counters.
struct GivenUpNumbers {
    uint32_t mark[messageNumbers];
};
constexpr uint32_t givenUpOffset = namedMutexSharedBytes - sizeof(GivenUpNumbers);

// The instance's record, checked and set up on first use; null when the instance has no mutex.
// It lies at the start of the instance's shared bytes, so its address is theirs as well.
OutstandingRecord* OutstandingOf(const InstanceArea* area);
static_assert(outstandingOffset == 0);

void MarkPending(OutstandingRecord* record, uint8_t cr, uint8_t number);
void ClearPending(OutstandingRecord* record);
// A request given up on (its reply may still arrive): its number is kept as stale.
void AddStale(OutstandingRecord* record, uint8_t number);
bool IsStale(const OutstandingRecord* record, uint8_t number);
// A stale reply that came: its number is free again and the drop is counted.
void CountStaleDrop(OutstandingRecord* record, uint8_t number);
// The number for the next request, from `from` on: the first one not stale or, when every one
// is, the one given up on longest ago, whose mark it clears.
uint8_t TakeNumber(OutstandingRecord* record, uint8_t from);
