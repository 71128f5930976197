#include "card/comm_state.h"
#include "card/lookup.h"
#include "card/counters.h"
#include "card/mailbox.h"
#include "card/reply_judge.h"
#include "card/request.h"
#include "card/request_header.h"
#include "card/request_texts.h"
#include "cif_api.h"
#include "codes.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
constexpr uint8_t lookupFieldBytes = 4;    // CR, 0, 0, 2 in front of the name
constexpr uint8_t lookupSelector = 2;
// The length byte counts the four fields, the name, its zero and one byte more.
constexpr uint32_t longestName = 255 - (lookupFieldBytes + 2);

uint32_t NameLength(const char* name);
}

ResultCode GetObjectByName(InstanceArea* area, uint8_t cr, const char* name,
                           uint8_t description[objectDescriptionSize]) {
    uint32_t length = NameLength(name);
    // A longer name would not fit the one-byte length, so it is refused before the request
    // buffer is touched.
    if (length > longestName) {
        err(logLevelError, "RARUR> GetObjectByName() object name too long (more than %d characters)",
            static_cast<int>(longestName));
        return resultError;
    }
    SettleBeforeRequest(area);
    OutstandingRecord* record = OutstandingOf(area);
    uint8_t number = StartRequest(area, record, cifCommandLookup, static_cast<uint8_t>(length + lookupFieldBytes + 2));
    area->request.data[0] = cr;
    area->request.data[1] = 0;
    area->request.data[2] = 0;
    area->request.data[3] = lookupSelector;
    for (uint32_t i = 0; i <= length; ++i)
        area->request.data[lookupFieldBytes + i] = static_cast<uint8_t>(name[i]);

    MailboxExchange exchange = ExchangeMessage(area, record, false);
    int rc = exchange.rc;
    if (exchange.outcome == MailboxOutcome::PutFailed) {
        ReportFailure(area, failurePutFailed, static_cast<uint32_t>(rc), textPutFailed, rc);
        err(logLevelError, "RARUR> CR=%d  ObjName='%s'", int{area->request.data[0]}, name);
        return resultError;
    }
    for (int i = 0; i < objectDescriptionSize; ++i) description[i] = area->reply.data[i];
    if (exchange.outcome == MailboxOutcome::GetFailed) {
        if (rc != DRV_DEV_GET_TIMEOUT) {
            ReportFailure(area, failureGetFailed, static_cast<uint32_t>(rc), textGetFailed, rc);
            return resultError;
        }
        ReportFailure(area, failureReplyTimeout, static_cast<uint32_t>(rc), textGetTimeout, rc);
        SendAbort(area, cr);
        return resultError;
    }
    // Every fault fails the lookup, the card's "initializing" included: a name gate is set up
    // once, not retried. The details stand at the start of the reply's data; an abort may list
    // more AddDetail bytes than the description holds, and those are read from the reply itself.
    ReplyRules rules{};
    rules.number = number;
    rules.cr = cr;
    rules.leastLength = 0;
    rules.details = FaultDetails{area, 0, description, objectDescriptionSize};
    rules.everyFaultFails = true;
    rules.faultSummary = nullptr;
    rules.wrongNumberText = textLookupWrongNumber;
    rules.counted = exchange.counted;
    return JudgeReply(area, rules);
}

namespace {
// Counts no further than one past the longest name the request can carry.
uint32_t NameLength(const char* name) {
    uint32_t length = 0;
    while (length <= longestName && name[length] != 0) ++length;
    return length;
}
}
