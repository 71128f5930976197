// Functions 1 and 11: the start of an instance and its end.
#include <cstdio>

#include "card/board_release.h"
#include "card/counters.h"
#include "codes.h"
#include "config/init_file.h"
#include "entry/card_sharing.h"
#include "entry/entry.h"
#include "entry/mutex_wait.h"
#include "host_log.h"
#include "instance_shared.h"
#include "platform/named_mutex.h"

// Build date and time as the compiler gives them (SOURCE_DATE_EPOCH fixes both).
#define RARUR_VERSION_TEXT "Version 7.50 compiled on " __DATE__ " at " __TIME__

namespace {
constexpr int32_t defaultTimeoutMs = 1000;
constexpr int32_t msPerStartTick = 10;

int32_t TimeoutFromStart(int32_t startTimeout);
void ReplaceMutex(InstanceArea* area, MutexHandle mutex);
void ResetRunState(InstanceArea* area);
}

ResultCode ColdStart(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    err(logLevelError, "RARUR> Talvor Profibus driver 32 bit version %s", RARUR_VERSION_TEXT);
    err(logLevelError, "RarUR : ProfiBus driver," RARUR_VERSION_TEXT);

    char name[32];
    FormatInstanceMutexName(name, sizeof name, static_cast<uint32_t>(call->instance));
    NamedMutexRefusal refusal;
    const MutexHandle mutex = CreateNamedMutex(name, &refusal);
    const uint32_t createError = LastErrorCode();
    ReplaceMutex(area, mutex);
    if (mutex == nullptr) {
        err(logLevelError, "RARUR> ColdStart() ERROR, CreateMutex() error %u", static_cast<unsigned>(createError));
        if (refusal.text[0] != '\0') err(logLevelError, "RARUR> ColdStart() %s", refusal.text);
        return resultRefused;
    }

    StartCounters(area);
    ReadInitFile(area, call->instance);
    WarnOfSharedCard(call->instance, area->cardNumber, mutex);
    const int32_t startTimeout = static_cast<const StartParams*>(call->params)->startTimeout;
    area->timeoutMs = TimeoutFromStart(startTimeout);
    err(logLevelError, "RARUR> Timeout set to %ld msec", static_cast<long>(area->timeoutMs));
    ResetRunState(area);
    return resultDone;
}

ResultCode EndZem(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    ReportStaleReplies(area);
    area->shutDown = 1;
    CloseNamedMutex(area->mutex);
    area->mutex = nullptr;

    // A code is printed as its sign-extended 32 bits, unsigned: -1 shows as 4294967295.
    const BoardRelease release = ReleaseBoard(area->cardNumber);
    const short exitCode = release.exitCode;
    if (exitCode == 0)
        err(logLevelError, "RARUR> EndZem() exited board successfuly");
    else
        err(logLevelError, "RARUR> EndZem() error DevExitBoard(), rc= %u",
            static_cast<unsigned>(static_cast<int32_t>(exitCode)));
    const short closeCode = release.closeCode;
    if (closeCode == 0)
        err(logLevelError, "RARUR> EndZem() closed CIF driver successfuly");
    else
        err(logLevelError, "RARUR> EndZem() error DevCloseDriver(), rc= %u",
            static_cast<unsigned>(static_cast<int32_t>(closeCode)));
    return resultDone;
}

namespace {
// startTimeout counts 10 ms. A negative one would reach the card library as a wait of some 49
// days and make the mutex wait negative, so it counts as 0. One so large that the timeout or
// its 30-fold mutex wait would overflow is cut to the largest that does not.
int32_t TimeoutFromStart(int32_t startTimeout) {
    if (startTimeout <= 0) return defaultTimeoutMs;
    if (startTimeout > largestTimeoutMs / msPerStartTick) return largestTimeoutMs;
    return startTimeout * msPerStartTick;
}

// A second start of an instance that was not ended would otherwise leave its earlier handle
// open for the life of the process. Only a running instance (not ended, with a mutex) has one.
void ReplaceMutex(InstanceArea* area, MutexHandle mutex) {
    const MutexHandle earlier = area->mutex;
    if (area->shutDown == 0 && earlier != nullptr) CloseNamedMutex(earlier);
    area->mutex = mutex;
}

void ResetRunState(InstanceArea* area) {
    area->reserved = 0;
    area->msgCounter = 0;
    area->shutDown = 0;
    area->autoCheck = 0;
    area->boardReady = 0;
    area->nameInitTried = 0;
    for (int cr = 0; cr < tableSize; ++cr) area->commState[cr] = 1;
}
}
