// One request through the card's mailbox: the put, and the get of its reply with the late
// replies of earlier requests kept from being taken as the answer.
#pragma once
#include <cstdint>
#include "card/outstanding.h"
#include "instance_area.h"
#include "instance_shared.h"

enum class MailboxOutcome : uint32_t { Reply, PutFailed, GetFailed };

// Returned in memory on i686: fields of a word each, since a caller reading two narrower
// fields as one word would wait for the stores to reach the cache instead of having them
// forwarded.
struct MailboxExchange {
    MailboxOutcome outcome;
    int32_t rc;            // the failing call's result
    CrCounters* counted;   // the CR's counters the exchange counts on; null: none
};

// Sends `request` (its header already started) and leaves the reply in `reply`; `record` is
// the instance's OutstandingOf, looked up once for the exchange. A message whose
// number is known to be stale, or with `othersAreStale` any message of another number, is
// dropped and the get goes on until `timeoutMs` after the put. Any other message is left in
// `reply` for the caller to judge, number and all.
MailboxExchange ExchangeMessage(InstanceArea* area, OutstandingRecord* record, bool othersAreStale);

// How long a get waits for the next message when the mailbox is emptied.
constexpr uint32_t drainTimeoutMs = 5;

// Before the first request after a process that held the instance mutex died in the middle of
// an exchange (the record's `pending`): empties the mailbox. True when that exchange's CR (in
// crToAbort) is to be aborted, its reply not having been there.
[[gnu::noinline, gnu::cold]] bool SettleDeadOwner(InstanceArea* area, OutstandingRecord* record, uint8_t* crToAbort);
