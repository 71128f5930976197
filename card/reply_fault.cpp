/*
 * Turns a negative reply into log lines, a reported failure and a result that tells whether a
 * later try may help. JudgeReply and JudgeLookupReply come here after handling f of 0 and
 * ALI_F_VFD_WRONG_STATE themselves. The fault code picks how the detail bytes are read, and
 * DetailByte hides whether they come from the caller's copy or from the reply. The reply must
 * still be in place, so this has to run before another exchange on the same area overwrites it.
 */
#include "card/reply_fault.h"
#include "card/counters.h"
#include "cif_message.h"
#include "codes.h"
#include "host_log.h"

namespace {
constexpr const char* textInitializing = "RARUR> Error in send request msg.f=%d (ALI_CNT_INITIALIZING)";
constexpr const char* textAbort = "RARUR> Error in send request msg.f=%d (ALI_CNT_ABORT)";
constexpr const char* textConnectionError = "RARUR> Error in send request msg.f=%d (ALI_CNT_ERROR)";
constexpr const char* textRemoteError = "RARUR> Error in send request msg.f=%d (ALI_REMOTE_ERROR)";
constexpr const char* textOtherFault = "RARUR> Error in send request msg.f=%d";

uint8_t DetailByte(const FaultDetails& details, uint32_t k);
void ReportAbort(uint8_t f, const FaultDetails& details);
void ReportConnectionError(uint8_t f, const FaultDetails& details);
ResultCode ReportRemoteError(uint8_t f, const FaultDetails& details);
}

ResultCode ReportReplyFault(uint8_t f, const FaultDetails& details) {
    switch (f) {
    // Only SendRequest's path passes resultRefused on; the lookup drops this result and returns
    // resultError.
    case ALI_CNT_INITIALIZING:
        ReportFailure(details.area, failureFault, f, textInitializing, int{f});
        return resultRefused;
    case ALI_CNT_ABORT:
        ReportAbort(f, details);
        return resultError;
    case ALI_CNT_ERROR:
        ReportConnectionError(f, details);
        return resultError;
    case ALI_REMOTE_ERROR:
        return ReportRemoteError(f, details);
    default:
        ReportFailure(details.area, failureFault, f, textOtherFault, int{f});
        return resultError;
    }
}

namespace {
// The details lie at most 260 bytes from their start, which stays inside the reply's data
// for both places they are read from.
uint8_t DetailByte(const FaultDetails& details, uint32_t k) {
    // JudgeReply passes a null copy with copySize 0, so this test also keeps the null pointer from
    // being read. The lookup passes 236 bytes, so its byte 240 comes from the reply.
    if (k < details.copySize) return details.copy[k];
    return details.area->reply.data[details.offset + k];
}

void ReportAbort(uint8_t f, const FaultDetails& details) {
    ReportFailure(details.area, failureFault, f, textAbort, int{f});
    err(logLevelError, "RARUR> User Abort Connection Failure Data:");
    err(logLevelError, "RARUR>    InvokeId = %d, LocalGenerated = %d", int{DetailByte(details, 0)},
        int{DetailByte(details, 1)});
    err(logLevelError, "RARUR>    AbortIdentifier = %d, ResonCode = %d", int{DetailByte(details, 2)},
        int{DetailByte(details, 3)});
    // One byte holds the count, so the last index read is 5 + 254 = 259. From a count of 232 on,
    // the list runs past the lookup's 236-byte copy.
    uint32_t count = DetailByte(details, 4);
    for (uint32_t i = 0; i < count; ++i)
        err(logLevelError, "RARUR>    AddDetail[%d] = %d", static_cast<int>(i), int{DetailByte(details, 5 + i)});
}

void ReportConnectionError(uint8_t f, const FaultDetails& details) {
    ReportFailure(details.area, failureFault, f, textConnectionError, int{f});
    err(logLevelError, "RARUR> Connection Not Established Failure Data:");
    err(logLevelError, "RARUR>    ErrCode = %d", int{DetailByte(details, 0)});
}

ResultCode ReportRemoteError(uint8_t f, const FaultDetails& details) {
    uint8_t errClass = DetailByte(details, 0);
    uint8_t errCode = DetailByte(details, 1);
    // Low byte first: bytes 0x34, 0x12 give 0x1234, logged as 4660.
    uint32_t addDetail = DetailByte(details, 2) | (uint32_t{DetailByte(details, 3)} << 8);
    ReportFailure(details.area, failureFault, f, textRemoteError, int{f});
    CountRemoteError(details.area, errClass, errCode);
    err(logLevelError, "RARUR> Negative Ackowledgement From Remote Partner Failure Data:");
    err(logLevelError, "RARUR>     ErrClass = %d, ErrCode = %d", int{errClass}, int{errCode});
    err(logLevelError, "RARUR>     AddDetail = %d", static_cast<int>(addDetail));
    // Both values must match: class 3 with code 2 is a plain resultError.
    return errClass == 3 && errCode == 1 ? resultRefused : resultError;
}
}
