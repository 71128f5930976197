/*
 * Sorts the message in area->reply into fault, mismatch or answer, in that order. Faults leave
 * through JudgeFault, mismatches abort the CR and fail, and only an accepted answer is counted as
 * positive.
 */
#include "card/reply_judge.h"
#include "card/comm_state.h"
#include "card/counters.h"
#include "card/outstanding.h"
#include "card/request.h"
#include "card/request_header.h"
#include "cif_message.h"
#include "host_log.h"

namespace {
constexpr const char* textShortReply =
    "RARUR> Reply from CIF too short for the request (%d data bytes, %d needed), aborting CR!";

[[gnu::noinline, gnu::cold]] ResultCode JudgeFault(InstanceArea* area, uint8_t f, const ReplyRules& rules);
}

ResultCode JudgeReply(InstanceArea* area, const ReplyRules& rules) {
    const uint8_t f = area->reply.f;
    if (f != 0) return JudgeFault(area, f, rules);
    const uint8_t replyNumber = area->reply.number;
    const uint8_t length = area->reply.length;
    // A read of 4 value bytes needs 8 + 4 = 12, so 8 bytes are refused; leastLength 0 accepts any
    // length.
    if (replyNumber != rules.number) {
        ReportFailure(area, failureWrongNumber, replyNumber, "%s", rules.wrongNumberText);
    } else if (length < rules.leastLength) {
        // A write's or an abort's reply carries no values: the bytes past its length are what
        // an earlier exchange left in the buffer, and would be taken as this read's value.
        ReportFailure(area, failureWrongNumber, replyNumber, textShortReply, int{length},
                      static_cast<int>(rules.leastLength));
        // Marked before SendAbort, which itself takes a number through TakeNumber.
        AddStale(OutstandingOf(area), rules.number);
    } else {
        CountPositiveReply(rules.counted);
        return resultDone;
    }
    // Fails even when the abort is confirmed; SendAbort overwrites area->request, so log its
    // fields earlier.
    SendAbort(area, rules.cr);
    return resultError;
}

namespace {
ResultCode JudgeFault(InstanceArea* area, uint8_t f, const ReplyRules& rules) {
    // ReportReplyFault excludes this code, so it bypasses faultSummary and everyFaultFails.
    if (f == ALI_F_VFD_WRONG_STATE) return WaitForTokenRing(area, f);
    ResultCode result = ReportReplyFault(f, rules.details);
    if (rules.faultSummary != nullptr) LogRequestFields(rules.faultSummary, area);
    return rules.everyFaultFails ? resultError : result;
}
}
