#include "card/mailbox.h"
#include "card/counters.h"
#include "card/card_port.h"
#include "host_log.h"
#include "platform/clock.h"

namespace {
// More stale replies than this in one get come from no fault of ours that we know; the message
// in hand is then judged as it would have been without them.
constexpr int mostDropsPerGet = 16;
constexpr int mostDrainedMessages = 64;
constexpr const char* textOwnerDied =
    "RARUR> Previous user of the instance ended waiting for reply %d on CR%d, %d message(s) emptied from the mail box";

uint32_t RemainingMs(const ClockMark& put, uint32_t timeoutMs);
}

MailboxExchange ExchangeMessage(InstanceArea* area, OutstandingRecord* record, bool othersAreStale) {
    const uint8_t number = area->request.number;
    const unsigned short card = area->cardNumber;
    const uint32_t timeoutMs = static_cast<uint32_t>(area->timeoutMs);
    MarkPending(record, area->request.data[0], number);

    // The counters lie in the same shared bytes, which the record's address gives.
    CrCounters* counted = CountRequestSent(area, CountersIn(record));
    short rc = CardPort().putMessage(card, &area->request, timeoutMs);
    if (rc != 0) {
        ClearPending(record);
        return {MailboxOutcome::PutFailed, rc, counted};
    }
    // The deadline's start and the reply time's: a read of the processor's tick counter where
    // it is scaled, else of the clock.
    const ClockMark put = MarkNow();
    uint32_t waitMs = timeoutMs;
    for (int dropped = 0;; ++dropped) {
        rc = CardPort().getMessage(card, sizeof(CifMessage), &area->reply, waitMs);
        if (rc != 0) {
            // A reply that has not come yet, or one the failing get left queued, would be taken
            // later as another request's answer.
            AddStale(record, number);
            ClearPending(record);
            return {MailboxOutcome::GetFailed, rc, counted};
        }
        const uint8_t got = area->reply.number;
        if (got == number) break;
        if (dropped == mostDropsPerGet || !(othersAreStale || IsStale(record, got))) {
            // Not ours: our own reply may still be on its way.
            AddStale(record, number);
            break;
        }
        err(logLevelError, "RARUR> Late reply from CIF to an earlier request dropped, number=%d f=%d", int{got},
            int{area->reply.f});
        CountStaleDrop(record, got);
        CountStaleReply(area, got, area->request.data[0]);
        // The drop may have found the record damaged and set it up anew, the slot with it.
        counted = CountedSlotOf(area);
        waitMs = RemainingMs(put, timeoutMs);
    }
    ClearPending(record);
    CountReplyTaken(counted, put);
    return {MailboxOutcome::Reply, 0, counted};
}

bool SettleDeadOwner(InstanceArea* area, OutstandingRecord* record, uint8_t* crToAbort) {
    if (record == nullptr || record->pending == 0) return false;
    const uint8_t cr = record->pendingCr;
    const uint8_t number = record->pendingNumber;
    int drained = 0;
    bool answered = false;
    while (drained < mostDrainedMessages) {
        short rc = CardPort().getMessage(area->cardNumber, sizeof(CifMessage), &area->reply, drainTimeoutMs);
        if (rc == DRV_DEV_GET_TIMEOUT || rc == DRV_DEV_GET_NO_MESSAGE) break;
        // A board that is not up yet cannot be emptied; the first call that has it up will.
        if (rc != 0) return false;
        const uint8_t got = area->reply.number;
        if (got == number) answered = true;
        CountStaleDrop(record, got);
        CountStaleReply(area, got, cr);
        ++drained;
    }
    ClearPending(record);
    ReportOwnerDied(area, cr, number, textOwnerDied, int{number}, int{cr}, drained);
    if (answered) return false;
    // Its reply may still come, with a number this process could give to a request of its own.
    AddStale(record, number);
    *crToAbort = cr;
    return true;
}

namespace {
uint32_t RemainingMs(const ClockMark& put, uint32_t timeoutMs) {
    const uint64_t timeoutMicros = uint64_t{timeoutMs} * 1000;
    const uint64_t elapsed = MicrosSince(put);
    if (elapsed >= timeoutMicros) return 0;
    return static_cast<uint32_t>((timeoutMicros - elapsed + 999) / 1000);
}
}
