// One request through the card's mailbox: the put, and the get of its reply with the late
// replies of earlier requests kept from being taken as the answer.
#pragma once
#include <cstdint>
#include "instance_area.h"

enum class MailboxOutcome : uint8_t { Reply, PutFailed, GetFailed };

struct MailboxExchange {
    MailboxOutcome outcome;
    short rc;                 // the failing call's result
};

// Sends `request` (its header already started) and leaves the reply in `reply`. A message whose
// number is known to be stale, or with `othersAreStale` any message of another number, is
// dropped and the get goes on until `timeoutMs` after the put. Any other message is left in
// `reply` for the caller to judge, number and all.
MailboxExchange ExchangeMessage(InstanceArea* area, bool othersAreStale);

// Before the first request after a process that held the instance mutex died in the middle of
// an exchange: empties the mailbox and aborts that exchange's CR unless its reply was there.
void SettleDeadOwner(InstanceArea* area);
