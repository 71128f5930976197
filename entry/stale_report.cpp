// The end of an instance tells how many late replies of given-up requests were kept from
// being taken as answers, so that a station that keeps answering late shows in the log.
#include "card/outstanding.h"
#include "codes.h"
#include "entry/entry.h"
#include "host_log.h"
#include "platform/named_mutex.h"

namespace {
uint32_t StaleRepliesDropped(InstanceArea* area);
}

void ReportStaleReplies(InstanceArea* area) {
    const uint32_t dropped = StaleRepliesDropped(area);
    if (dropped != 0)
        err(logLevelError, "RARUR> EndZem() %u stale replies from CIF dropped by the instance", static_cast<unsigned>(dropped));
}

namespace {
// The record is read under the mutex only; an end that finds it held elsewhere says nothing
// rather than wait, since EndZem never waits for the instance's other calls.
uint32_t StaleRepliesDropped(InstanceArea* area) {
    if (area->shutDown != 0 || area->mutex == nullptr) return 0;
    const WaitOutcome outcome = WaitNamedMutex(area->mutex, 0);
    if (outcome != WaitOutcome::Acquired && outcome != WaitOutcome::Abandoned) return 0;
    // A record no exchange has set up yet has dropped nothing. Setting it up only to read that 0
    // would write its numbers given up on, which lie on a page of their own that the end of an
    // object nobody else uses would then have to make and free again.
    const auto* shared = static_cast<const OutstandingRecord*>(NamedMutexShared(area->mutex));
    const OutstandingRecord* record = shared == nullptr || shared->tag == 0 ? nullptr : OutstandingOf(area);
    const uint32_t dropped = record == nullptr ? 0 : record->staleDropped;
    ReleaseNamedMutex(area->mutex);
    return dropped;
}
}
