// Whether the message taken for a request is its answer, and the result the request then
// gives; the one judge of the request exchange and the name lookup.
#pragma once
#include <cstdint>
#include "card/reply_fault.h"
#include "codes.h"
#include "instance_area.h"
#include "instance_shared.h"

struct ReplyRules {
    uint8_t number;             // the request's number
    uint8_t cr;                 // aborted when the message cannot be the answer
    uint32_t leastLength;       // the fewest data bytes a positive answer carries
    FaultDetails details;       // where a negative reply's details stand
    bool everyFaultFails;       // resultError for every fault, not the fault's own result
    const char* faultSummary;   // logged with the request's fields after a fault; null: none
    const char* wrongNumberText;
    CrCounters* counted;        // the exchange's counters (MailboxExchange)
};

// The fault code is judged first, so a negative reply is reported by its fault whatever
// number it carries. A positive reply of another number, or one too short for what the request
// asked, is another request's: the CR is aborted and this request's number given up on, since
// its own answer may still come.
ResultCode JudgeReply(InstanceArea* area, const ReplyRules& rules);
