// Injected faults: negative replies, missing, late and misnumbered replies, failing calls, and
// how long a fault lasts.
#include <ostream>
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// The expected outcome of one injected reply fault; the same code and detail bytes must come back
// for a read and for a lookup.
struct ReplyFaultCase {
    const char* what;
    FaultSpec fault;
    uint8_t f;
    // The bytes expected from the first detail byte to the end of the reply; empty when the fault
    // carries a code alone.
    Bytes detail;
};
// Test names and failure messages show the case by what it is, not as raw bytes.
void PrintTo(const ReplyFaultCase& c, std::ostream* os) { *os << c.what; }

// Only the code and its detail bytes are set, so the fault keeps the default match and span. The
// tests below rely on those defaults: the fault strikes reads and lookups alike and goes on
// striking.
FaultSpec Code(uint8_t code, Bytes detail = {}) {
    FaultSpec fault;
    fault.code = code;
    fault.detail = detail;
    return fault;
}

class ReplyFault : public SimCard, public ::testing::WithParamInterface<ReplyFaultCase> {};

// One fault is added and two requests are sent, so it must outlast the first. A read's negative
// reply still echoes the eight request bytes, which pushes the details to data byte 8; a lookup's
// reply has no such echo, so its details start at data byte 0.
TEST_P(ReplyFault, ReadGetsItWithDetailsFromDataByte8AndLookupFromDataByte0) {
    const ReplyFaultCase& c = GetParam();
    ASSERT_TRUE(AddFault(card, c.fault));
    CifMessage reply = Answer(Read(fmsCr, 100, 0, 1, typeUint16, 21));
    EXPECT_EQ(reply.f, c.f) << c.what;
    EXPECT_EQ(reply.number, 21) << c.what;
    EXPECT_EQ(Bytes(reply.data, reply.data + 8), Bytes({fmsCr, 0, 100, 0, 0, 1, typeUint16, cifServiceRead})) << c.what;
    EXPECT_EQ(Values(reply), c.detail) << c.what;
    CifMessage looked = Answer(Lookup(fmsCr, "SPEED"));
    EXPECT_EQ(looked.f, c.f) << c.what;
    EXPECT_EQ(Values(looked, 0), c.detail) << c.what;
}

// The details are bytes as they lie in the reply. The 16-bit value 0x1234 goes out low byte first,
// as 0x34, 0x12. In the abort case the fifth byte, 2, is the number of detail bytes after it, here
// 9 and 8. A first argument of 0 ties the fault to no particular CR, so it strikes fmsCr.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReplyFault,
    ::testing::Values(
        ReplyFaultCase{"initializing", Code(ALI_CNT_INITIALIZING), ALI_CNT_INITIALIZING, {}},
        ReplyFaultCase{"abort with details", AbortFault(0, 4, 1, 2, 3, {9, 8}), ALI_CNT_ABORT, {4, 1, 2, 3, 2, 9, 8}},
        ReplyFaultCase{"connection error", ConnectionError(0, 17), ALI_CNT_ERROR, {17}},
        ReplyFaultCase{"remote error", RemoteError(0, 3, 1, 0x1234), ALI_REMOTE_ERROR, {3, 1, 0x34, 0x12}},
        ReplyFaultCase{"wrong state", Code(ALI_F_VFD_WRONG_STATE), ALI_F_VFD_WRONG_STATE, {}},
        ReplyFaultCase{"any other code", Code(200, {1, 2}), 200, {1, 2}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The largest count one byte can give. The count stands at data byte 8 + 4 = 12 and the bytes
// follow from 13, so the last of the 255 lies at 12 + 255 = 267 and must still be inside the
// message's data.
TEST_F(SimCard, AbortWithAllAddDetailBytesFitsTheReply) {
    ASSERT_TRUE(AddFault(card, AbortFault(0, 1, 0, 0, 0, Bytes(255, 0x5A))));
    CifMessage reply = Answer(Read(fmsCr, 100, 0, 1, typeUint16));
    EXPECT_EQ(reply.data[12], 255);
    EXPECT_EQ(reply.data[12 + 255], 0x5A);
}

// A fault strikes only if CR, service and index all match. The first three requests each miss one
// condition: a read instead of a write, index 101 instead of 100, and another CR. Only the fourth
// meets all three.
TEST_F(SimCard, FaultsMatchTheirCrServiceAndIndex) {
    FaultSpec fault = RemoteError(fmsCr, 6, 3);
    fault.services = serviceWrite;
    fault.index = 100;
    ASSERT_TRUE(AddFault(card, fault));
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);
    EXPECT_EQ(Answer(Request(fmsCr, 101, 1, 1, typeInt16, cifServiceWrite, {0, 5})).f, 0);
    EXPECT_EQ(Answer(Request(philipsCr, 27, 0, 1, typeUint16, cifServiceWrite, {0, 5})).f, 0);
    EXPECT_EQ(Answer(Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {0, 5})).f, ALI_REMOTE_ERROR);
    EXPECT_EQ(Answer(Abort(fmsCr)).f, 0);  // aborts are spared unless asked for
}

// The put still succeeds and only the get fails. The wait runs on the virtual clock, so the
// elapsed time can be compared exactly with the 700 ms timeout, and nothing is left queued that a
// later get could find.
TEST_F(SimCard, NoReplyLetsTheGetWaitOutItsTimeout) {
    FaultSpec fault;
    fault.kind = FaultKind::NoReply;
    ASSERT_TRUE(AddFault(card, fault));
    CifMessage reply{};
    uint64_t before = NowMicros();
    EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16), reply, 700), getTimeout);
    EXPECT_EQ(NowMicros() - before, 700u * 1000);
    EXPECT_EQ(QueuedReplies(card), 0);
}

// The count is left at its default, so only request 30 is delayed. Its reply is due at 1500 ms:
// the get gives up at 1000 ms, and the clock then moves on to 1600 ms, past the arrival.
TEST_F(SimCard, LateReplyMissedByOneGetIsTakenByTheNext) {
    FaultSpec late;
    late.kind = FaultKind::LateReply;
    late.delayMs = 1500;
    late.span = FaultSpan::Count;
    ASSERT_TRUE(AddFault(card, late));
    CifMessage reply{};
    EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16, 30), reply, 1000), getTimeout);
    // A reply counts as queued from the time of the put, even though at 1000 ms it can't be taken
    // yet.
    EXPECT_EQ(QueuedReplies(card), 1);
    AdvanceVirtualClock(600 * 1000);
    // The next request's get finds the late reply first, as on a real card.
    EXPECT_EQ(Exchange(Read(fmsCr, 101, 1, 1, typeInt16, 31), reply, 1000), 0);
    EXPECT_EQ(reply.number, 30);
    // The value is that of index 100, which request 30 asked for, not of the array element just
    // requested. A caller that doesn't compare numbers would take it for the wrong object.
    EXPECT_EQ(Values(reply), Bytes({0x12, 0x34}));
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 10), 0);
    EXPECT_EQ(reply.number, 31);
    EXPECT_EQ(QueuedReplies(card), 0);
}

// The second get starts at 1000 ms and could wait until 2000 ms, but must return at 1500 ms, when
// the reply arrives. Waiting therefore moves the clock to the arrival and not to the end of the
// timeout.
TEST_F(SimCard, ReplyThatArrivesDuringAGetIsTakenAtItsArrival) {
    FaultSpec late;
    late.kind = FaultKind::LateReply;
    late.delayMs = 1500;
    ASSERT_TRUE(AddFault(card, late));
    CifMessage reply{};
    EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16, 30), reply, 1000), getTimeout);
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 1000), 0);
    EXPECT_EQ(reply.number, 30);
    EXPECT_EQ(NowMicros(), 1500u * 1000);
}

// The reply is otherwise positive, so the number is all that gives the fault away. 255 is the
// largest number a uint8_t holds, so the replacement has to differ at the edge of the range too.
TEST_F(SimCard, WrongNumberRepliesWithAnotherNumber) {
    FaultSpec fault;
    fault.kind = FaultKind::WrongNumber;
    ASSERT_TRUE(AddFault(card, fault));
    CifMessage reply = Answer(Read(fmsCr, 100, 0, 1, typeUint16, 255));
    EXPECT_EQ(reply.f, 0);
    EXPECT_NE(reply.number, 255);
}

// Call faults made without a span strike once, which is why the second put works. A failed get
// must not consume the reply: the next get still returns it, with the request's number.
TEST_F(SimCard, FailingPutQueuesNothingAndFailingGetKeepsTheReply) {
    ASSERT_TRUE(AddFault(card, CallFault(FaultKind::PutFails, -14)));
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    EXPECT_EQ(DevPutMessage(card, &request, 100), -14);
    EXPECT_EQ(QueuedReplies(card), 0);
    ASSERT_TRUE(AddFault(card, CallFault(FaultKind::GetFails, -33)));
    EXPECT_EQ(DevPutMessage(card, &request, 100), 0);
    CifMessage reply{};
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), -33);
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.number, request.number);
}

TEST_F(SimCard, CountedFaultStrikesTheNextRequestsOnly) {
    FaultSpec fault = Code(ALI_CNT_INITIALIZING);
    fault.span = FaultSpan::Count;
    fault.count = 2;
    ASSERT_TRUE(AddFault(card, fault));
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, ALI_CNT_INITIALIZING);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, ALI_CNT_INITIALIZING);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);
}

// Each request to the hung CR times out until that CR is aborted. The abort itself has to be
// answered although the fault names no services, or the hang could never be ended.
TEST_F(SimCard, StationHangsUntilItsCrIsAborted) {
    FaultSpec hang;
    hang.kind = FaultKind::NoReply;
    hang.span = FaultSpan::UntilAbort;
    hang.cr = fmsCr;
    ASSERT_TRUE(AddFault(card, hang));
    CifMessage reply{};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16), reply, 100), getTimeout);
    EXPECT_EQ(Answer(Read(philipsCr, 27, 0, 1, typeUint16)).f, 0);  // other stations go on
    EXPECT_EQ(Answer(Abort(fmsCr)).f, 0);
    // The abort also closed the connection. Without this wait for the station's reconnect time,
    // the read would get a connection error even though the fault is gone.
    AdvanceVirtualClock(2000 * 1000);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);
}

TEST_F(SimCard, ProbableFaultFollowsItsSeed) {
    auto pattern = [&](uint32_t seed) {
        // Without this, the fault of the previous run would stay in the table and strike along
        // with the new one, and the same seed would no longer give the same pattern.
        ClearFaults(card);
        FaultSpec fault = Code(ALI_CNT_INITIALIZING);
        fault.span = FaultSpan::Probability;
        fault.probability = 0.3;
        fault.seed = seed;
        EXPECT_TRUE(AddFault(card, fault));
        std::string hits;
        for (int i = 0; i < 200; ++i) hits += Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f ? 'x' : '.';
        return hits;
    };
    std::string first = pattern(11);
    EXPECT_EQ(pattern(11), first);
    EXPECT_NE(pattern(12), first);
    // 200 requests at 0.3 give 60 strikes on average with a standard deviation of about 6.5, so
    // the bounds of 30 and 90 lie more than four deviations away.
    size_t strikes = static_cast<size_t>(std::count(first.begin(), first.end(), 'x'));
    EXPECT_GT(strikes, 30u);
    EXPECT_LT(strikes, 90u);
}

struct CallFaultCase {
    const char* what;
    FaultKind kind;
    // A plain function pointer, so the lambdas given for it can't capture anything and may use
    // only names of namespace scope.
    short (*call)();
};
// Test names and failure messages show the case by what it is, not as raw bytes.
void PrintTo(const CallFaultCase& c, std::ostream* os) { *os << c.what; }

class CallFaults : public SimCard, public ::testing::WithParamInterface<CallFaultCase> {};

// The second call must return 0, so a failed call may not leave the card in a state that blocks a
// retry.
TEST_P(CallFaults, FailOnceWithTheGivenResultThenWork) {
    const CallFaultCase& c = GetParam();
    ASSERT_TRUE(AddFault(card, CallFault(c.kind, -20)));
    EXPECT_EQ(c.call(), -20) << c.what;
    EXPECT_EQ(c.call(), 0) << c.what;
}

// At namespace scope so that the captureless lambdas can reach it; 64 bytes hold the largest
// answer asked for, the task state.
uint8_t buffer[64];
INSTANTIATE_TEST_SUITE_P(
    BringUp, CallFaults,
    ::testing::Values(
        CallFaultCase{"open", FaultKind::OpenFails, [] { return DevOpenDriver(card); }},
        CallFaultCase{"init", FaultKind::InitFails, [] { return DevInitBoard(card, nullptr); }},
        CallFaultCase{"reset", FaultKind::ResetFails, [] { return DevReset(card, cifResetMode, cifResetTimeoutMs); }},
        CallFaultCase{"board info", FaultKind::BoardInfoFails, [] { return DevGetBoardInfo(card, 56, buffer); }},
        CallFaultCase{"device info", FaultKind::InfoFails, [] { return DevGetInfo(card, cifInfoDevice, 6, buffer); }},
        CallFaultCase{"task state", FaultKind::TaskStateFails, [] { return DevGetTaskState(card, 1, 64, buffer); }},
        CallFaultCase{"exit", FaultKind::ExitFails, [] { return DevExitBoard(card); }},
        CallFaultCase{"close", FaultKind::CloseFails, [] { return DevCloseDriver(card); }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The permanent span makes the device number fail twice in a row, while the other two numbers
// still answer.
TEST_F(SimCard, InfoFaultStrikesOnlyItsInformationNumber) {
    FaultSpec fault = CallFault(FaultKind::InfoFails, -5, FaultSpan::Permanent);
    fault.infoNumber = cifInfoDevice;
    ASSERT_TRUE(AddFault(card, fault));
    EXPECT_EQ(DevGetInfo(card, cifInfoVersion, 32, buffer), 0);
    EXPECT_EQ(DevGetInfo(card, cifInfoFirmware, 32, buffer), 0);
    EXPECT_EQ(DevGetInfo(card, cifInfoDevice, 6, buffer), -5);
    EXPECT_EQ(DevGetInfo(card, cifInfoDevice, 6, buffer), -5);
}

// The loop's limit of 100 ends the test even if the table never refuses. The 33rd fault is
// refused, and clearing the table must stop the faults already added.
TEST_F(SimCard, FaultTableIsBounded) {
    int added = 0;
    while (added < 100 && AddFault(card, Code(200))) ++added;
    EXPECT_EQ(added, 32);
    ClearFaults(card);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// A plain TEST without the fixture, because the faults have to be in the plant before the card is
// created. The reset fault strikes once; the connection error must still be there after the
// successful reset.
TEST(SimPlantFaults, ApplyFromTheCardsCreation) {
    ResetCards();
    ResetVirtualClock();
    Plant plant = SmallPlant();
    plant.faults = {CallFault(FaultKind::ResetFails, -20), ConnectionError(fdlCr, 3)};
    ASSERT_TRUE(UsePrivateCard(card, plant));
    ASSERT_EQ(DevOpenDriver(card), 0);
    ASSERT_EQ(DevInitBoard(card, nullptr), 0);
    EXPECT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), -20);
    EXPECT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), 0);
    CifMessage request = Read(fdlCr, 10, 0, 1, typeUint8);
    CifMessage reply{};
    ASSERT_EQ(DevPutMessage(card, &request, 100), 0);
    ASSERT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.f, ALI_CNT_ERROR);
    EXPECT_EQ(reply.data[8], 3);
    // Cards are shared by the whole process, so this one is dropped before another test runs.
    ResetCards();
}

}  // namespace
}  // namespace simtest
