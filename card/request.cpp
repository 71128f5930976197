#include "card/request.h"
#include "card/counters.h"
#include "card/reply_fault.h"
#include "card/request_header.h"
#include "card/request_texts.h"
#include "cif_api.h"
#include "codes.h"
#include "host_log.h"

namespace {
constexpr uint8_t requestFieldBytes = 8;   // data bytes 0-7 in front of the values

void FillObjectFields(uint8_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area);
uint8_t SubindexToSend(const GateRecord::ExchangeView* gate, const InstanceArea* area);
int32_t JudgeReply(InstanceArea* area, uint8_t number);
void LogRequestFields(const char* format, const InstanceArea* area);
}

int32_t SendRequest(uint32_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area) {
    uint8_t values = static_cast<uint8_t>(valueBytes);
    uint8_t number = StartRequest(area, cifCommandRequest, static_cast<uint8_t>(requestFieldBytes + values));
    FillObjectFields(values, gate, area);
    unsigned short card = area->cardNumber;
    uint32_t timeoutMs = static_cast<uint32_t>(area->timeoutMs);

    const uint64_t sentMicros = CountRequestSent(area);
    short rc = DevPutMessage(card, &area->request, timeoutMs);
    if (rc != 0) {
        err(logLevelError, textPutFailed, int{rc});
        CountFailure(area, failurePutFailed, static_cast<uint32_t>(rc), textPutFailed, int{rc});
        LogRequestFields("RARUR> CR=%d  Index=%d  SubIndex=%d Type=%d Service=%d", area);
        return resultError;
    }
    rc = DevGetMessage(card, sizeof(CifMessage), &area->reply, timeoutMs);
    CountReplyTaken(area, sentMicros, rc);
    if (rc == DRV_DEV_GET_TIMEOUT) {
        err(logLevelError, textGetTimeout, int{rc});
        CountFailure(area, failureReplyTimeout, static_cast<uint32_t>(rc), textGetTimeout, int{rc});
        SendAbort(area, area->request.data[0]);
        return resultError;
    }
    if (rc != 0) {
        err(logLevelError, textGetFailed, int{rc});
        CountFailure(area, failureGetFailed, static_cast<uint32_t>(rc), textGetFailed, int{rc});
        return resultError;
    }
    return JudgeReply(area, number);
}

int32_t SendAbort(InstanceArea* area, uint8_t cr) {
    StartRequest(area, cifCommandRequest, requestFieldBytes);
    for (int i = 0; i < requestFieldBytes; ++i) area->request.data[i] = 0;
    area->request.data[0] = cr;
    area->request.data[7] = cifServiceAbort;
    unsigned short card = area->cardNumber;
    uint32_t timeoutMs = static_cast<uint32_t>(area->timeoutMs);

    const uint64_t sentMicros = CountRequestSent(area);
    short rc = DevPutMessage(card, &area->request, timeoutMs);
    if (rc != 0) {
        err(logLevelError, textAbortPutFailed, int{rc});
        CountFailure(area, failurePutFailed, static_cast<uint32_t>(rc), textAbortPutFailed, int{rc});
        return resultError;
    }
    rc = DevGetMessage(card, sizeof(CifMessage), &area->reply, timeoutMs);
    CountReplyTaken(area, sentMicros, rc);
    if (rc != 0) {
        err(logLevelError, textAbortGetFailed, int{rc});
        CountFailure(area, rc == DRV_DEV_GET_TIMEOUT ? failureReplyTimeout : failureGetFailed,
                     static_cast<uint32_t>(rc), textAbortGetFailed, int{rc});
        return resultError;
    }
    uint8_t f = area->reply.f;
    if (f != 0) {
        err(logLevelError, textAbortFault, unsigned{f});
        CountFailure(area, failureFault, f, textAbortFault, unsigned{f});
        return resultError;
    }
    err(logLevelError, "RARUR> Abort sent !");
    CountPositiveReply(area);
    return resultDone;
}

namespace {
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

// The fault code is judged before the number, so a negative reply is reported by its fault
// whatever number it carries.
int32_t JudgeReply(InstanceArea* area, uint8_t number) {
    uint8_t f = area->reply.f;
    if (f == ALI_F_VFD_WRONG_STATE) return WaitForTokenRing(area, f);
    if (f != 0) {
        int32_t result = ReportReplyFault(f, FaultDetails{area, requestFieldBytes, nullptr, 0});
        LogRequestFields("RARUR>...CR=%d ObjIdx=%d SubIdx=%d Type=%d Srv=%d", area);
        return result;
    }
    uint8_t replyNumber = area->reply.number;
    if (replyNumber == number) {
        CountPositiveReply(area);
        return resultDone;
    }
    err(logLevelError, textWrongNumber);
    CountFailure(area, failureWrongNumber, replyNumber, textWrongNumber);
    SendAbort(area, area->request.data[0]);
    return resultError;
}

void LogRequestFields(const char* format, const InstanceArea* area) {
    int index = area->request.data[2] | (area->request.data[3] << 8);
    err(logLevelError, format, int{area->request.data[0]}, index, int{area->request.data[4]},
        int{area->request.data[6]}, int{area->request.data[7]});
}
}
