// The driver's counters, per instance and per CR, kept in the bytes the instance's processes
// share beside its mutex, so that a monitor in another process can read them while the host
// runs. Each hook is one call at the place where the event happens. They run under the
// instance mutex (except the mutex's own timeouts), allocate nothing and make no system call.
// The CR of an exchange is the one in request data byte 0, where every request carries it.
#pragma once
#include <cstdint>
#include "card/counters_record.h"
#include "instance_area.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"

// The messages are printf formats, checked like the host log's.
#if defined(__MINGW32__)
#define FAILURE_TEXT_FORMAT __attribute__((format(gnu_printf, 4, 5)))
#else
#define FAILURE_TEXT_FORMAT __attribute__((format(printf, 4, 5)))
#endif

// The record of the instance's shared object; null without a mutex or when another version
// of the driver set the record up.
InstanceCounters* CountersOf(const InstanceArea* area);
// The same record in the instance's shared bytes that the caller has already looked up
// (NamedMutexShared of its mutex, or null), without a second look-up.
InstanceCounters* CountersIn(void* shared);

// ColdStart: the first start of an object sets the record up and notes since when it counts.
void StartCounters(const InstanceArea* area);
void CountBringUp(const InstanceArea* area, bool boardReady);
void CountWarmStart(const InstanceArea* area);
// ReqSem's wait: a first attempt that does not wait tells a held mutex from a free one, and
// only a held one is timed.
WaitOutcome WaitInstanceMutex(const InstanceArea* area, uint32_t waitMs);

// The request in `request` is about to be put; `counters` is the instance's record (null:
// nothing is counted). Returns the slot of its CR, which the exchange's later hooks count on
// without looking it up again; null where nothing is counted.
CrCounters* CountRequestSent(const InstanceArea* area, InstanceCounters* counters);
// The slot of the CR of the request in `request`, looked up as CountRequestSent does: for an
// exchange whose slot a hook in between may have set up anew (a late reply's, which may find
// the record damaged and count it anew).
[[gnu::noinline]] CrCounters* CountedSlotOf(const InstanceArea* area);
// The reply to that request was taken (dropped late replies aside): it is timed from `put`,
// the mark of its put's return, which the exchange takes for its deadline anyway.
void CountReplyTaken(CrCounters* slot, const ClockMark& put);
void CountPositiveReply(CrCounters* slot);
// A failure of the exchange: logs the driver's message (`format` and what follows) and counts
// it, keeping that message as the CR's last failure. A failureFault adds to its code's count,
// code being the fault code.
[[gnu::noinline, gnu::cold]] void ReportFailure(const InstanceArea* area, FailureKind kind, uint32_t code,
                                                const char* format, ...) FAILURE_TEXT_FORMAT;
void CountRemoteError(const InstanceArea* area, uint8_t errClass, uint8_t errCode);
void CountTokenRingWait(const InstanceArea* area, uint8_t fault);
void CountRetry(const InstanceArea* area);
// A late reply to an earlier request, taken from the mailbox and dropped: counted on the CR
// its number was sent on, or on crIfUnknown where no request of that number was counted.
[[gnu::noinline, gnu::cold]] void CountStaleReply(const InstanceArea* area, uint8_t number, uint8_t crIfUnknown);
// The next process found the exchange of request `number` on `cr` that a dead one had left:
// logs the message (`format` and what follows) and counts it on that CR.
[[gnu::noinline, gnu::cold]] void ReportOwnerDied(const InstanceArea* area, uint8_t cr, uint8_t number,
                                                  const char* format, ...) FAILURE_TEXT_FORMAT;
