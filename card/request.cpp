#include "card/request.h"
#include "card/counters.h"
#include "card/mailbox.h"
#include "card/reply_judge.h"
#include "card/request_header.h"
#include "card/request_texts.h"
#include "cif_api.h"
#include "codes.h"
#include "host_log.h"

namespace {
// Every read and write goes through here: the steps of a positive exchange are taken into it
// whole (on i686 each call of its own costs the register saves, the stack arguments and the
// fetch of the globals' base again), while the failures' paths stay out of line.
[[gnu::flatten]] ResultCode Exchange(uint32_t valueBytes, uint32_t answerValueBytes,
                                     const GateRecord::ExchangeView* gate, InstanceArea* area);
void SettleLeftExchange(InstanceArea* area, OutstandingRecord* record);
[[gnu::noinline, gnu::cold]] ResultCode Abort(InstanceArea* area, OutstandingRecord* record, uint8_t cr);
void FillObjectFields(uint8_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area);
uint8_t SubindexToSend(const GateRecord::ExchangeView* gate, const InstanceArea* area);
}

ResultCode SendRequest(uint32_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area) {
    return Exchange(valueBytes, 0, gate, area);
}

ResultCode SendReadRequest(uint32_t answerValueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area) {
    return Exchange(0, answerValueBytes, gate, area);
}

ResultCode SendAbort(InstanceArea* area, uint8_t cr) {
    OutstandingRecord* record = OutstandingOf(area);
    SettleLeftExchange(area, record);
    return Abort(area, record, cr);
}

void SettleBeforeRequest(InstanceArea* area) { SettleLeftExchange(area, OutstandingOf(area)); }

namespace {
ResultCode Exchange(uint32_t valueBytes, uint32_t answerValueBytes, const GateRecord::ExchangeView* gate,
                    InstanceArea* area) {
    // Looked up once for the exchange: every step of it uses the record.
    OutstandingRecord* record = OutstandingOf(area);
    SettleLeftExchange(area, record);
    uint8_t values = static_cast<uint8_t>(valueBytes);
    uint8_t number = StartRequest(area, record, cifCommandRequest, static_cast<uint8_t>(valueDataOffset + values));
    FillObjectFields(values, gate, area);

    MailboxExchange exchange = ExchangeMessage(area, record, false);
    int rc = exchange.rc;
    if (exchange.outcome == MailboxOutcome::PutFailed) {
        ReportFailure(area, failurePutFailed, static_cast<uint32_t>(rc), textPutFailed, rc);
        LogRequestFields("RARUR> CR=%d  Index=%d  SubIndex=%d Type=%d Service=%d", area);
        return resultError;
    }
    if (exchange.outcome == MailboxOutcome::GetFailed) {
        if (rc != DRV_DEV_GET_TIMEOUT) {
            ReportFailure(area, failureGetFailed, static_cast<uint32_t>(rc), textGetFailed, rc);
            return resultError;
        }
        ReportFailure(area, failureReplyTimeout, static_cast<uint32_t>(rc), textGetTimeout, rc);
        SendAbort(area, area->request.data[0]);
        return resultError;
    }
    // Every field given, so that nothing is zeroed first on every exchange.
    const ReplyRules rules{
        .number = number,
        .cr = area->request.data[0],
        // The object's fields in front of the values are not promised back, so a read that
        // takes no value bytes asks nothing of the length.
        .leastLength = answerValueBytes == 0 ? 0 : valueDataOffset + answerValueBytes,
        .details = FaultDetails{area, valueDataOffset, nullptr, 0},
        .everyFaultFails = false,
        .faultSummary = "RARUR>...CR=%d ObjIdx=%d SubIdx=%d Type=%d Srv=%d",
        .wrongNumberText = textWrongNumber,
        .counted = exchange.counted,
    };
    return JudgeReply(area, rules);
}

// The usual case, no exchange left behind, is told here without a call.
void SettleLeftExchange(InstanceArea* area, OutstandingRecord* record) {
    uint8_t cr = 0;
    if (record != nullptr && record->pending != 0 && SettleDeadOwner(area, record, &cr)) Abort(area, record, cr);
}

// Only the abort's own confirmation answers it: anything else that comes before its deadline is
// an earlier request's late reply, which would otherwise stand in for the confirmation and leave
// the real one behind as the answer to the next request, and so on, one message behind for good.
ResultCode Abort(InstanceArea* area, OutstandingRecord* record, uint8_t cr) {
    StartRequest(area, record, cifCommandRequest, valueDataOffset);
    for (uint32_t i = 0; i < valueDataOffset; ++i) area->request.data[i] = 0;
    area->request.data[0] = cr;
    area->request.data[7] = cifServiceAbort;

    MailboxExchange exchange = ExchangeMessage(area, record, true);
    int rc = exchange.rc;
    if (exchange.outcome == MailboxOutcome::PutFailed) {
        ReportFailure(area, failurePutFailed, static_cast<uint32_t>(rc), textAbortPutFailed, rc);
        return resultError;
    }
    if (exchange.outcome == MailboxOutcome::GetFailed) {
        ReportFailure(area, rc == DRV_DEV_GET_TIMEOUT ? failureReplyTimeout : failureGetFailed,
                      static_cast<uint32_t>(rc), textAbortGetFailed, rc);
        return resultError;
    }
    uint8_t f = area->reply.f;
    if (f != 0) {
        ReportFailure(area, failureFault, f, textAbortFault, unsigned{f});
        return resultError;
    }
    err(logLevelError, "RARUR> Abort sent !");
    CountPositiveReply(exchange.counted);
    return resultDone;
}

void FillObjectFields(uint8_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area) {
    uint32_t index = ObjIndex(gate->objAddr);
    area->request.data[0] = static_cast<uint8_t>(gate->cr);
    area->request.data[1] = 0;
    area->request.data[2] = static_cast<uint8_t>(index);
    area->request.data[3] = static_cast<uint8_t>(index >> 8);
    area->request.data[4] = SubindexToSend(gate, area);
    area->request.data[5] = static_cast<uint8_t>(gate->count);
    area->request.data[6] = static_cast<uint8_t>(gate->memtype);
    area->request.data[7] = valueBytes == 0 ? cifServiceRead : cifServiceWrite;
}

// A block on an FMS connection is addressed as the whole object, so its subindex goes as 0.
// A CR outside the tables (a gate record the host garbled) counts as not FDL.
uint8_t SubindexToSend(const GateRecord::ExchangeView* gate, const InstanceArea* area) {
    int32_t cr = gate->cr;
    int32_t count = gate->count;
    char protocol = static_cast<uint32_t>(cr) < tableSize ? area->protocolByCr[cr] : 0;
    if (count == 1 || protocol == protocolFdl) return static_cast<uint8_t>(ObjSubindex(gate->objAddr));
    return 0;
}
}
