// The counters a monitor reads: after a scripted run of exchanges they say exactly what
// happened, and the processes of one instance add to one set of them.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "card/counters.h"
#include "card/lookup.h"
#include "card/mailbox.h"
#include "card/outstanding.h"
#include "card/request.h"
#include "card/request_header.h"
#include "card_fixture.h"
#include "exchange/read_retry.h"
#include "platform/named_mutex.h"

namespace {

// Gives each test an instance with a named mutex and running counters. The tests drive requests,
// aborts and lookups against the scripted card and then read the counters directly. ResetCard and
// ClearLog leave the counts alone, so a test that loops over cases takes a fresh CR for each case
// or compares with a count taken beforehand.
class CountersTest : public CardTest {
protected:
    char name[48] = {};
    InstanceCounters* counters = nullptr;

    void SetUp() override {
        // The base class zeroes the whole area, so it has to run before the mutex handle is stored
        // there.
        CardTest::SetUp();
        // The process id keeps test programs running side by side out of each other's counters.
        // The 10 letters, at most 11 characters of number and the terminator fit the 48 bytes.
        std::snprintf(name, sizeof name, "RARURCOUNT%d", static_cast<int>(getpid()));
        const MutexHandle mutex = CreateNamedMutex(name);   // the area is packed: no reference into it
        area.mutex = mutex;
        ASSERT_NE(mutex, nullptr);
        StartCounters(&area);
        counters = CountersOf(&area);
        // A fatal failure in SetUp keeps the test body from running, so the tests use this pointer
        // without checking it again.
        ASSERT_NE(counters, nullptr);
    }

    void TearDown() override {
        CloseNamedMutex(area.mutex);
        // All tests of one process use the same name, and a shared memory object lives until it is
        // unlinked. Left in place, it would hand this test's counts to the next one.
        shm_unlink((std::string("/") + name).c_str());
    }

    const CrCounters* Slot(uint8_t cr) const {
        // The table holds the slot's index plus one, so that 0 can mean a CR that has no slot yet:
        // an entry of 1 leads to crs[0]. The pointer returned leads to the live counts, not to a
        // snapshot.
        const uint8_t k = counters->slotOfCr[cr];
        return k == 0 ? nullptr : &counters->crs[k - 1];
    }

    // Requests built from this differ in their CR alone, so any difference between two slots comes
    // from the script and not from the object read.
    static GateRecord::ExchangeView Gate(int32_t cr) {
        GateRecord::ExchangeView gate{};
        gate.cr = cr;
        gate.objAddr = static_cast<int32_t>(300u << 16 | 2);
        gate.memtype = memtypeSigned16;
        gate.count = 1;
        gate.bit = -1;
        return gate;
    }

    // The reply is taken by value, so the caller's own copy keeps its delay.
    static ScriptedReply Timed(ScriptedReply reply, uint64_t micros) {
        reply.delayMicros = micros;
        return reply;
    }
};

TEST_F(CountersTest, ScriptedRunIsCountedExactly) {
    EXPECT_EQ(counters->tag, countersTag);
    EXPECT_GT(counters->countingSinceUnixMicros, 0u);
    GateRecord::ExchangeView gate = Gate(5);

    // A read answered after 100 us.
    Card().replies.push_back(Timed(Reply(0), 100));
    EXPECT_EQ(ReadWithRetries(&gate, &area, 0), resultDone);

    // A reply timeout and its abort (answered after 3 us), a remote error 3/2 (after 40 us),
    // then a retry that succeeds (after 700 us).
    Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT});
    Card().replies.push_back(Timed(Reply(0), 3));
    Card().replies.push_back(Timed(Reply(ALI_REMOTE_ERROR, {{8, 3}, {9, 2}}), 40));
    Card().replies.push_back(Timed(Reply(0), 700));
    EXPECT_EQ(ReadWithRetries(&gate, &area, 0), resultDone);

    // A positive reply to another request: its number does not match, the CR is aborted, and
    // the retry is answered.
    ScriptedReply stale = Reply(0);
    stale.numberFromRequest = false;
    stale.message.number = static_cast<uint8_t>(area.msgCounter - 5);
    Card().replies.push_back(Timed(stale, 20));
    Card().replies.push_back(Timed(Reply(0), 9));
    Card().replies.push_back(Timed(Reply(0), 60000));
    EXPECT_EQ(ReadWithRetries(&gate, &area, 0), resultDone);

    // A read on CR 6 whose reply does not come in time: given up on and aborted (confirmed
    // after 5 us). Its reply comes late, during the next read on CR 5 (30 us after that put),
    // is dropped there and counted on CR 6, and CR 5's own reply follows 80 us later.
    GateRecord::ExchangeView other = Gate(6);
    const uint8_t lateNumber = area.msgCounter;
    Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT});
    Card().replies.push_back(Timed(Reply(0), 5));
    EXPECT_EQ(SendRequest(0, &other, &area), resultError);
    ScriptedReply late = Reply(0);
    late.numberFromRequest = false;
    late.message.number = lateNumber;
    Card().replies.push_back(Timed(late, 30));
    Card().replies.push_back(Timed(Reply(0), 80));
    EXPECT_EQ(ReadWithRetries(&gate, &area, 0), resultDone);
    const std::vector<std::string> log = CapturedTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "RARUR> Late reply from CIF to an earlier request dropped, number=" +
                             std::to_string(lateNumber) + " f=0"),
              1);

    const CrCounters* slot = Slot(5);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->cr, 5u);
    EXPECT_EQ(slot->sent[requestRead], 7u);
    EXPECT_EQ(slot->sent[requestWrite], 0u);
    EXPECT_EQ(slot->sent[requestAbort], 2u);
    EXPECT_EQ(slot->positive, 6u);   // four reads and two aborts
    EXPECT_EQ(slot->replyTimeouts, 1u);
    EXPECT_EQ(slot->putFailed + slot->getFailed, 0u);
    EXPECT_EQ(slot->wrongNumber, 1u);
    EXPECT_EQ(slot->faults, 1u);
    EXPECT_EQ(slot->faultCodes[0].code, ALI_REMOTE_ERROR);
    EXPECT_EQ(slot->faultCodes[0].count, 1u);
    EXPECT_EQ(slot->remoteErrors[0].errClass, 3);
    EXPECT_EQ(slot->remoteErrors[0].errCode, 2);
    EXPECT_EQ(slot->remoteErrors[0].count, 1u);
    EXPECT_EQ(slot->retries, 3u);
    EXPECT_EQ(slot->tokenRingWaits, 0u);
    EXPECT_EQ(slot->staleDropped, 0u) << "the late reply answers CR 6";

    // Reply times 100, 3, 40, 700, 20, 9, 60000 and 30 + 80 us: buckets by their significant
    // bits. The dropped late reply is no reply of CR 5's.
    EXPECT_EQ(slot->replies, 8u);
    EXPECT_EQ(slot->replyMicrosTotal, 100u + 3 + 40 + 700 + 20 + 9 + 60000 + 110);
    EXPECT_EQ(slot->replyMicrosMax, 60000u);
    const int buckets[] = {7, 2, 6, 10, 5, 4, 16, 7};
    uint64_t expected[replyTimeBuckets] = {};
    for (int b : buckets) ++expected[b];
    for (int b = 0; b < replyTimeBuckets; ++b) EXPECT_EQ(slot->replyMicros[b], expected[b]) << "bucket " << b;

    EXPECT_EQ(slot->lastFailureKind, failureWrongNumber);
    EXPECT_STREQ(slot->lastFailureText, "RARUR>Reply ID from CIF does not match request ID, aborting CR!");
    EXPECT_EQ(slot->lastFailureSequence % 2, 0u);
    EXPECT_GE(slot->lastFailureUnixMicros, counters->countingSinceUnixMicros);

    const CrCounters* six = Slot(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->sent[requestRead], 1u);
    EXPECT_EQ(six->sent[requestAbort], 1u);
    EXPECT_EQ(six->replyTimeouts, 1u);
    EXPECT_EQ(six->positive, 1u);    // the abort
    EXPECT_EQ(six->replies, 1u);
    EXPECT_EQ(six->replyMicrosTotal, 5u);
    EXPECT_EQ(six->staleDropped, 1u);
    EXPECT_EQ(six->lastFailureKind, failureReplyTimeout);
    EXPECT_STREQ(six->lastFailureText, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)");
    EXPECT_EQ(OutstandingOf(&area)->staleDropped, 1u) << "the instance's own count of the drops";
    EXPECT_EQ(counters->slotsInUse, 2u);
}

// Each failure kind lands in its own count, with the driver's message as logged.
TEST_F(CountersTest, FailureKindsAndTheirMessages) {
    // One failure and the traces it has to leave. The script is a plain function, run after the
    // card has been reset, and count names the counter expected to rise. Each case has a CR of its
    // own, so its slot starts from zero and the checks can be exact.
    struct Case {
        const char* what;
        void (*script)();
        uint8_t cr;
        uint64_t CrCounters::*count;
        uint32_t kind;
        const char* text;
        bool abort = false;       // the failure is the abort's own, sent alone
        uint64_t positive = 0;    // the abort that follows a request's failure
    };
    // A failed put, a failed get and a fault reply end the request with no abort. A timeout and a
    // wrong number send one, and since the script is used up by then the card confirms it, hence
    // the positive count of 1. The abort's fault text gives its code in hexadecimal, 200 as c8.
    const Case cases[] = {
        {"put failed", [] { Card().Script(CardFn::Put, {-3}); }, 5, &CrCounters::putFailed, failurePutFailed,
         "RARUR> DevPutMsg in send request failed rc = -3"},
        {"get failed", [] { Card().Script(CardFn::Get, {-7}); }, 6, &CrCounters::getFailed, failureGetFailed,
         "RARUR> DevGetMsg failed in send request rc=-7"},
        {"initializing", [] { Card().replies.push_back(Reply(ALI_CNT_INITIALIZING)); }, 7, &CrCounters::faults,
         failureFault, "RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)"},
        {"abort", [] { Card().replies.push_back(Reply(ALI_CNT_ABORT)); }, 8, &CrCounters::faults, failureFault,
         "RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)"},
        {"connection", [] { Card().replies.push_back(Reply(ALI_CNT_ERROR)); }, 9, &CrCounters::faults, failureFault,
         "RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)"},
        {"other fault", [] { Card().replies.push_back(Reply(200)); }, 10, &CrCounters::faults, failureFault,
         "RARUR> Error in send request msg.f=200"},
        {"token ring", [] { Card().replies.push_back(Reply(ALI_F_VFD_WRONG_STATE)); }, 11,
         &CrCounters::tokenRingFailures, failureTokenRing,
         "RARUR> Error in send request msg.f=135 (ALI_F_VFD_WRONG_STATE)"},
        {"reply timeout", [] { Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT}); }, 12, &CrCounters::replyTimeouts,
         failureReplyTimeout, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", false, 1},
        {"wrong number",
         [] {
             ScriptedReply other = Reply(0);
             other.numberFromRequest = false;
             // The counter started at 0 and the whole table sends fewer than 20 requests, so 200
             // cannot match by chance.
             other.message.number = 200;
             Card().replies.push_back(other);
         },
         13, &CrCounters::wrongNumber, failureWrongNumber,
         "RARUR>Reply ID from CIF does not match request ID, aborting CR!", false, 1},
        {"abort put failed", [] { Card().Script(CardFn::Put, {-3}); }, 14, &CrCounters::putFailed, failurePutFailed,
         "RARUR> DevPutMsg in send abort failed rc = -3", true},
        {"abort get failed", [] { Card().Script(CardFn::Get, {-7}); }, 15, &CrCounters::getFailed, failureGetFailed,
         "RARUR> DevGetMsg failed in send abort rc=-7", true},
        {"abort timeout", [] { Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT}); }, 16, &CrCounters::replyTimeouts,
         failureReplyTimeout, "RARUR> DevGetMsg failed in send abort rc=-18", true},
        {"abort fault", [] { Card().replies.push_back(Reply(200)); }, 17, &CrCounters::faults, failureFault,
         "RARUR> CIF error in send abort failure code is=xc8", true},
    };
    for (const Case& c : cases) {
        ResetCard();
        c.script();
        GateRecord::ExchangeView gate = Gate(c.cr);
        if (c.abort)
            EXPECT_NE(SendAbort(&area, c.cr), resultDone) << c.what;
        else
            EXPECT_NE(SendRequest(0, &gate, &area), resultDone) << c.what;
        const CrCounters* slot = Slot(c.cr);
        ASSERT_NE(slot, nullptr) << c.what;
        EXPECT_EQ(slot->*c.count, 1u) << c.what;
        EXPECT_EQ(slot->putFailed + slot->replyTimeouts + slot->getFailed + slot->wrongNumber + slot->faults +
                      slot->tokenRingFailures,
                  c.count == &CrCounters::tokenRingFailures ? 2u : 1u)
            << c.what << ": one failure, counted once (a token-ring failure's fault with it)";
        EXPECT_EQ(slot->lastFailureKind, c.kind) << c.what;
        // In the two cases where an abort follows and succeeds, the text is still that of the
        // request's failure.
        EXPECT_STREQ(slot->lastFailureText, c.text) << c.what;
        EXPECT_EQ(slot->positive, c.positive) << c.what;
        // A positive count in the table stands for an abort that followed the request, so one
        // abort is expected either for that or when the abort was sent alone.
        EXPECT_EQ(slot->sent[requestAbort], c.abort || c.positive != 0 ? 1u : 0u) << c.what;
    }
    // The fault that sends the caller to look at the token ring is also listed under its code, and
    // the wait is counted once however often the card is polled.
    const CrCounters* ring = Slot(11);
    EXPECT_EQ(ring->tokenRingWaits, 1u);
    EXPECT_EQ(ring->faultCodes[0].code, ALI_F_VFD_WRONG_STATE);
    EXPECT_EQ(Slot(6)->replies, 0u) << "a failed get is not a reply";
}

TEST_F(CountersTest, LookupAndAbortFailuresCountOnTheirCr) {
    uint8_t description[objectDescriptionSize] = {};
    EXPECT_EQ(GetObjectByName(&area, 12, "SPEED", description), resultDone);
    // Scripted only after the first lookup, which would otherwise use up the first timeout. The
    // lookup's get takes one and the get of the abort that follows takes the other.
    Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT, DRV_DEV_GET_TIMEOUT});
    EXPECT_EQ(GetObjectByName(&area, 12, "SPEED", description), resultError);
    const CrCounters* slot = Slot(12);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->sent[requestLookup], 2u);
    EXPECT_EQ(slot->sent[requestAbort], 1u);
    EXPECT_EQ(slot->positive, 1u);
    EXPECT_EQ(slot->replyTimeouts, 2u) << "the lookup's and its abort's";
    // The abort failed last, so its text has replaced that of the lookup.
    EXPECT_STREQ(slot->lastFailureText, "RARUR> DevGetMsg failed in send abort rc=-18");
}

// A process that died between its put and its reply leaves that exchange to the next one: it
// is counted once on the dead one's CR, and so is its reply, whether the mailbox held it
// already (drained) or it comes late, after the abort, during the next process's own read.
TEST_F(CountersTest, DeadOwnersExchangeIsSettledAndCountedOnItsCr) {
    struct Case {
        const char* what;
        uint8_t cr;
        bool replyWaiting;
    };
    const Case cases[] = {{"reply in the mailbox", 7, true}, {"reply comes late", 8, false}};
    for (const Case& c : cases) {
        ResetCard();
        ClearLog();
        // What the dead process left: its request counted and put, its reply outstanding.
        InstanceArea dead = area;
        const uint8_t number = StartRequest(&dead, OutstandingOf(&dead), cifCommandRequest, 8);
        dead.request.data[0] = c.cr;
        dead.request.data[7] = cifServiceRead;
        MarkPending(OutstandingOf(&dead), c.cr, number);
        CountRequestSent(&dead, CountersOf(&dead));
        area.msgCounter = dead.msgCounter;

        ScriptedReply reply = Reply(0);
        reply.numberFromRequest = false;
        reply.message.number = number;
        if (c.replyWaiting) {
            Card().Script(CardFn::Get, {0, DRV_DEV_GET_NO_MESSAGE});
            Card().replies.push_back(reply);
        } else {
            Card().Script(CardFn::Get, {DRV_DEV_GET_NO_MESSAGE});
            Card().replies.push_back(Reply(0));   // the abort's confirmation
            Card().replies.push_back(reply);
        }
        GateRecord::ExchangeView gate = Gate(5);
        const uint64_t readsBefore = Slot(5) != nullptr ? Slot(5)->positive : 0;
        EXPECT_EQ(SendRequest(0, &gate, &area), resultDone) << c.what;

        const CrCounters* slot = Slot(c.cr);
        ASSERT_NE(slot, nullptr) << c.what;
        EXPECT_EQ(slot->ownerDied, 1u) << c.what;
        EXPECT_EQ(slot->staleDropped, 1u) << c.what;
        EXPECT_EQ(slot->sent[requestRead], 1u) << c.what;
        EXPECT_EQ(slot->sent[requestAbort], c.replyWaiting ? 0u : 1u) << c.what;
        EXPECT_EQ(slot->positive, c.replyWaiting ? 0u : 1u) << c.what;
        EXPECT_EQ(slot->lastFailureKind, failureOwnerDied) << c.what;
        EXPECT_EQ(slot->lastFailureCode, number) << c.what;
        const std::string text = "RARUR> Previous user of the instance ended waiting for reply " +
                                 std::to_string(number) + " on CR" + std::to_string(c.cr) + ", " +
                                 (c.replyWaiting ? "1" : "0") + " message(s) emptied from the mail box";
        EXPECT_EQ(slot->lastFailureText, text) << c.what;
        EXPECT_EQ(Slot(5)->positive, readsBefore + 1) << c.what;
        EXPECT_EQ(Slot(5)->staleDropped, 0u) << c.what;
    }
    EXPECT_EQ(OutstandingOf(&area)->staleDropped, 2u);
}

// More CRs than slots: the first ones keep slots of their own, the rest add to one.
TEST_F(CountersTest, CrsBeyondTheSlotsShareTheLastOne) {
    // The CRs from 0 to crSlots - 1 fill the slots in order of first use, and the last three find
    // none free.
    for (int cr = 0; cr < crSlots + 3; ++cr) {
        GateRecord::ExchangeView gate = Gate(cr);
        EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
    }
    // The shared slot is not part of this number, which stops at crSlots however many CRs follow.
    EXPECT_EQ(counters->slotsInUse, uint32_t{crSlots});
    EXPECT_EQ(Slot(crSlots - 1)->cr, uint32_t{crSlots - 1});
    EXPECT_EQ(Slot(crSlots + 2), &counters->crs[otherCrSlot]);
    // The shared slot carries a marker in place of a CR number, since its counts belong to several
    // CRs.
    EXPECT_EQ(counters->crs[otherCrSlot].cr, otherCrs);
    EXPECT_EQ(counters->crs[otherCrSlot].sent[requestRead], 3u);
}

// Processes of one instance, each with its own mapping, add to one set of counters while
// the mutex passes between them.
TEST_F(CountersTest, ProcessesOfOneInstanceAddToOneSet) {
    constexpr int processes = 3;
    constexpr int reads = 200;
    for (int p = 0; p < processes; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens the mutex by name for itself, as a separate process would, instead
            // of using the inherited handle. The scripted card is a private copy after the fork,
            // so only the counters are shared.
            InstanceArea own = area;
            own.mutex = CreateNamedMutex(name);
            int bad = own.mutex == nullptr;
            // Processes 0 and 2 use CR 20 and process 1 uses CR 21, so one slot is written by two
            // processes and another by one.
            GateRecord::ExchangeView gate = Gate(20 + p % 2);
            for (int i = 0; i < reads && !bad; ++i) {
                bad += WaitInstanceMutex(&own, 5000) != WaitOutcome::Acquired;
                bad += SendRequest(0, &gate, &own) != resultDone;
                // The request lies between the wait and the release because the mutex is what
                // keeps two processes from adding to the same count at once; an addition lost that
                // way would show in the totals below.
                bad += !ReleaseNamedMutex(own.mutex);
            }
            // Leaves at once, without running the rest of the test or TearDown, which would unlink
            // the memory the others still use. The exit status is how a child reports a failure to
            // the parent.
            _exit(bad == 0 ? 0 : 1);
        }
    }
    for (int p = 0; p < processes; ++p) {
        int status = 0;
        ASSERT_GT(wait(&status), 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Slot(20)->sent[requestRead], uint64_t{2 * reads});
    EXPECT_EQ(Slot(20)->positive, uint64_t{2 * reads});
    EXPECT_EQ(Slot(21)->sent[requestRead], uint64_t{reads});
    EXPECT_EQ(counters->mutexAcquired, uint64_t{processes * reads});
    // How often a process really had to wait depends on the scheduling, so only the upper bound is
    // certain.
    EXPECT_LE(counters->mutexWaits, counters->mutexAcquired);
    EXPECT_EQ(counters->mutexTimeouts, 0u);
}

TEST_F(CountersTest, MutexTimeoutAndAbandonedOwnerAreCounted) {
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        MutexHandle own = CreateNamedMutex(name);
        // Takes the mutex by the plain call, which does not count, so the figures below come from
        // the parent's two waits alone.
        WaitNamedMutex(own, 1000);
        usleep(300000);
        _exit(0);   // ends holding it
    }
    // Gives the child time to take the mutex first. The 20 ms wait then ends well within the 300
    // ms it is held.
    usleep(100000);
    EXPECT_EQ(WaitInstanceMutex(&area, 20), WaitOutcome::TimedOut);
    // An abandoned mutex still passes to the waiter, so it has to be released like any other.
    EXPECT_EQ(WaitInstanceMutex(&area, 5000), WaitOutcome::Abandoned);
    ReleaseNamedMutex(area.mutex);
    int status = 0;
    // Collected here so that a later test calling wait() for its own children cannot get this one.
    waitpid(holder, &status, 0);
    EXPECT_EQ(counters->mutexTimeouts, 1u);
    EXPECT_EQ(counters->mutexAbandoned, 1u);
    // Only the second attempt counts as a wait. The one that timed out has its own count and adds
    // no waiting time, which is why the total equals the longest.
    EXPECT_EQ(counters->mutexWaits, 1u);
    EXPECT_GE(counters->mutexWaitMicrosLongest, 50000u) << "the holder kept it some 200 ms more";
    EXPECT_EQ(counters->mutexWaitMicrosTotal, counters->mutexWaitMicrosLongest);
}

// A second start of the instance keeps counting where the first left off.
TEST_F(CountersTest, SecondStartKeepsTheCountsAndTheirStart) {
    GateRecord::ExchangeView gate = Gate(5);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
    const uint64_t since = counters->countingSinceUnixMicros;
    StartCounters(&area);
    EXPECT_EQ(counters->countingSinceUnixMicros, since);
    // One start from SetUp and one from this test.
    EXPECT_EQ(counters->coldStarts, 2u);
    EXPECT_EQ(Slot(5)->sent[requestRead], 1u);
}
}

namespace {
// Bytes another process of the user wrote into the record: a crashed writer, a build of
// another version, a stray tool. The driver must neither crash nor count into other memory;
// it says once that it counts anew, and the next exchanges are counted as they happen.
TEST_F(CountersTest, DamagedRecordIsCountedAnewWithOneLogLine) {
    struct Case {
        const char* what;
        void (*damage)(InstanceCounters*);
        bool staleReply;   // the damage lies where a late reply's CR is looked up
    };
    const Case cases[] = {
        {"0xFF over the CR map", [](InstanceCounters* c) { std::memset(c->slotOfCr, 0xFF, sizeof c->slotOfCr); }, false},
        {"the CR map beyond the slots in use",
         [](InstanceCounters* c) {
             for (int cr = 0; cr < 256; ++cr) c->slotOfCr[cr] = static_cast<uint8_t>(40 + cr % 20);
         },
         false},
        {"slots in use beyond the slots",
         [](InstanceCounters* c) {
             c->slotsInUse = 0xFFFFFFFF;
             c->slotOfCr[5] = 60;
         },
         false},
        {"the CR map naming another CR's slot",
         [](InstanceCounters* c) {
             c->slotsInUse = 2;
             c->crs[1].cr = 9;
             c->slotOfCr[5] = 2;
         },
         false},
        {"0xFF over the CRs of request numbers",
         [](InstanceCounters* c) { std::memset(c->crOfNumber, 0xFF, sizeof c->crOfNumber); }, true},
    };
    const std::string damaged = "RARUR> Counters of the instance found damaged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GateRecord::ExchangeView gate = Gate(5);
        EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
        const uint64_t since = counters->countingSinceUnixMicros;
        c.damage(counters);
        ClearLog();
        if (c.staleReply) {
            // A late reply to an earlier number comes before this read's own.
            const uint8_t lateNumber = static_cast<uint8_t>(area.msgCounter - 3);
            AddStale(OutstandingOf(&area), lateNumber);
            ScriptedReply late = Reply(0);
            late.numberFromRequest = false;
            late.message.number = lateNumber;
            Card().replies.push_back(late);
        }
        EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
        EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
        const std::vector<std::string> log = CapturedTexts();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& line) { return line.rfind(damaged, 0) == 0; }),
                  1);
        ASSERT_EQ(CountersOf(&area), counters);
        EXPECT_GE(counters->countingSinceUnixMicros, since);
        ASSERT_NE(Slot(5), nullptr);
        EXPECT_EQ(Slot(5)->cr, 5u);
        // Counted from the damage on: a late reply finds it after its read was sent.
        EXPECT_EQ(Slot(5)->sent[requestRead], c.staleReply ? 1u : 2u);
        EXPECT_EQ(Slot(5)->positive, 2u);
        EXPECT_LE(counters->slotsInUse, uint32_t{crSlots});
    }
}

// The exchange keeps the slot its request was counted on; a late reply that finds the record
// damaged in the middle of the exchange counts it anew, and the reply is then counted on the
// CR's new slot, not on the slot the CR had before (here the second, which the new count has
// not claimed: a CR claiming it later would start with this CR's reply).
TEST_F(CountersTest, ReplyAfterDamageFoundByALateReplyCountsOnTheNewSlot) {
    GateRecord::ExchangeView first = Gate(3);
    GateRecord::ExchangeView gate = Gate(5);
    ASSERT_EQ(SendRequest(0, &first, &area), resultDone);
    ASSERT_EQ(SendRequest(0, &gate, &area), resultDone);
    ASSERT_EQ(counters->slotOfCr[5], 2);
    std::memset(counters->crOfNumber, 0xFF, sizeof counters->crOfNumber);
    const uint8_t lateNumber = static_cast<uint8_t>(area.msgCounter - 2);
    AddStale(OutstandingOf(&area), lateNumber);
    ScriptedReply late = Reply(0);
    late.numberFromRequest = false;
    late.message.number = lateNumber;
    Card().replies.push_back(late);

    EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
    ASSERT_NE(Slot(5), nullptr);
    EXPECT_EQ(Slot(5)->cr, 5u);
    EXPECT_EQ(Slot(5)->replies, 1u);
    EXPECT_EQ(Slot(5)->positive, 1u);
    EXPECT_EQ(counters->slotsInUse, 1u);
    EXPECT_EQ(counters->crs[1].replies, 0u);
    EXPECT_EQ(counters->crs[1].positive, 0u);
}
}

namespace {
#if defined(__i386__) || defined(__x86_64__)
uint16_t X87Control() {
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}
void SetX87Control(uint16_t control) { __asm__ volatile("fldcw %0" : : "m"(control)); }

// A host process may set the x87 unit to a lower precision (graphics libraries set single
// precision): a count goes on exactly whatever the host set, above 2^24 too.
TEST(CounterAdd, CountsOnExactlyAtEveryPrecisionTheHostSets) {
    const uint16_t saved = X87Control();
    const uint16_t precisions[] = {0x000, 0x200, 0x300};   // single, double, extended
    const uint64_t starts[] = {0, (uint64_t{1} << 24) + 5, (uint64_t{1} << 40) + 7};
    for (uint16_t precision : precisions) {
        for (uint64_t start : starts) {
            SCOPED_TRACE(testing::Message() << "precision bits " << precision << ", from " << start);
            alignas(8) uint64_t count = start;
            SetX87Control(static_cast<uint16_t>((saved & ~0x300) | precision));
            AddCounter(count);
            AddCounter(count, 1000);
            SetX87Control(saved);
            EXPECT_EQ(count, start + 1001);
        }
    }
}
#endif
}
