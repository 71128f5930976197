/*
 * Repeats a read until one succeeds or the attempts run out, blocking the caller meanwhile.
 */
#include "exchange/read_retry.h"
#include "card/counters.h"
#include "card/request.h"
#include "codes.h"
#include "host_log.h"
#include "platform/clock.h"

namespace {
constexpr int readAttempts = 10;
constexpr uint32_t retryPauseMs = 50;
}

ResultCode ReadWithRetries(const GateRecord::ExchangeView* gate, InstanceArea* area, uint32_t answerValueBytes) {
    ResultCode result = resultError;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        result = SendReadRequest(answerValueBytes, gate, area);
        if (result == resultDone) return result;
        // Only a failure with another attempt to follow counts: ten failures give nine retries,
        // yet ten pauses, 500 ms in all.
        if (attempt + 1 < readAttempts) CountRetry(area);
        err(logLevelError, "RarUR> Fail to send req retry %d", attempt);
        SleepMs(retryPauseMs);
    }
    return result;
}
