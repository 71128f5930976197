/*
 * Drives SendRequest, SendAbort and AutoCheckCommState against a scripted card and checks the
 * calls made, the message bytes, the result codes and the log text. A request is one put followed
 * by a get for its reply. A timeout or a positive reply with a foreign number leads on to an
 * abort, and a wrong-state reply leads on to polling the task state. Tests queue call results and
 * replies on Card(), make the call on the shared area and then read back what was recorded; loops
 * over case tables reset the card first, so that unused scripts and old calls do not reach the
 * next round.
 */
#include "card/comm_state.h"
#include "card/request.h"
#include "card_fixture.h"

namespace {

// The object address packs the index into the upper 16 bits and the subindex into the lower 16:
// index 0x1234 with subindex 5 gives 0x12340005. A subindex above 0xFFFF would spill into the
// index.
GateRecord::ExchangeView Gate(int32_t cr, uint32_t index, uint32_t subindex, int32_t memtype, int32_t count) {
    GateRecord::ExchangeView gate{};
    gate.cr = cr;
    gate.objAddr = static_cast<int32_t>((index << 16) | subindex);
    gate.memtype = memtype;
    gate.count = count;
    gate.bit = -1;
    return gate;
}

using SendRequestTest = CardTest;

// The subindex goes out as given for a single value or on an FDL connection, and as 0 for a block
// on any other: count 10 turns subindex 5 into 0 on CR 5 but leaves it on CR 6.
TEST_F(SendRequestTest, RequestLayoutAndSubindexRule) {
    struct Case {
        const char* what;
        GateRecord::ExchangeView gate;
        // The low byte alone decides both length and service: 4 gives length 8 + 4 = 12 and a
        // write, while 0x100 has a low byte of 0 and so gives length 8 and a read.
        uint32_t valueBytes;
        uint8_t length, subindex, service;
    };
    const Case cases[] = {
        {"single read on FMS", Gate(5, 0x1234, 5, memtypeSigned16, 1), 0, 8, 5, cifServiceRead},
        {"block read on FMS", Gate(5, 0x1234, 5, memtypeSigned16, 10), 0, 8, 0, cifServiceRead},
        {"block read on FDL", Gate(6, 0x1234, 5, memtypeSigned16, 10), 0, 8, 5, cifServiceRead},
        {"write of 4 bytes", Gate(5, 0x1234, 5, memtypeSigned32, 1), 4, 12, 5, cifServiceWrite},
        {"only the low 8 bits of the value bytes count", Gate(5, 0x1234, 5, memtypeSigned32, 1), 0x100, 8, 5,
         cifServiceRead},
        // Entry 300 of the protocol table would be format entry 45, set to FDL below.
        {"CR outside the tables is not FDL", Gate(300, 0x1234, 5, memtypeSigned16, 10), 0, 8, 0, cifServiceRead},
    };
    for (const Case& c : cases) {
        ResetCard();
        // Bait for the CR 300 case: a protocol lookup without a range check would find FDL here
        // and keep subindex 5, so the expected 0 shows that the CR is checked before it is used as
        // an index.
        area.formatByCr[45] = protocolFdl;
        area.msgCounter = 7;
        // Values to be written sit in the request buffer from data[8] on, put there by the caller.
        // The marker must come out unchanged in the sent message, which shows that SendRequest
        // fills in just the eight bytes before it.
        area.request.data[8] = 0xAB;
        EXPECT_EQ(SendRequest(c.valueBytes, &c.gate, &area), resultDone) << c.what;
        // This has to be an ASSERT, because the next lines index the first two recorded calls.
        ASSERT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::Put, CardFn::Get})) << c.what;
        const CardCall& put = Card().calls[0];
        const CardCall& get = Card().calls[1];
        const CifMessage& m = put.message;
        EXPECT_EQ(put.card, testCard);
        EXPECT_EQ(put.timeoutMs, uint32_t{testTimeoutMs});
        EXPECT_EQ(get.card, testCard);
        EXPECT_EQ(get.a, 288);
        EXPECT_EQ(get.timeoutMs, uint32_t{testTimeoutMs});
        // The bytes are widened to int so that a mismatch prints as numbers, not as characters.
        // The number sent is 7, the counter's value before the send; the counter then stands at 8.
        std::vector<int> header = {m.receiver, m.sender, m.length, m.number, m.answer, m.f, m.command, m.extension};
        EXPECT_EQ(header, (std::vector<int>{1, 16, c.length, 7, 0, 0, 17, 0})) << c.what;
        std::vector<int> data(m.data, m.data + 9);
        // The index goes out low byte first, 0x1234 as 0x34, 0x12. CR and count are cut to one
        // byte, so CR 300 is sent as 300 - 256 = 44.
        std::vector<int> expected = {static_cast<uint8_t>(c.gate.cr), 0, 0x34, 0x12, c.subindex,
                                     static_cast<uint8_t>(c.gate.count), c.gate.memtype, c.service, 0xAB};
        EXPECT_EQ(data, expected) << c.what;
        EXPECT_EQ(area.msgCounter, 8);
        ExpectLog({});
    }
}

// The number is taken from the counter before it is advanced, and 255 is followed by 0. Three
// sends from 254 carry 254, 255 and 0 and leave the counter at 1.
TEST_F(SendRequestTest, MessageNumberWrapsFrom255To0) {
    GateRecord::ExchangeView gate = Gate(5, 10, 1, memtypeSigned16, 1);
    area.msgCounter = 254;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
    std::vector<int> numbers;
    for (const CifMessage& m : Card().Requests()) numbers.push_back(m.number);
    EXPECT_EQ(numbers, (std::vector<int>{254, 255, 0}));
    EXPECT_EQ(area.msgCounter, 1);
}

// Holds for a read through Gate(5, 300, 2, memtypeSigned16, 1); a test that expects this line must
// use that gate. It closes the log of a negative reply, after the details.
const char* const summary = "RARUR>...CR=5 ObjIdx=300 SubIdx=2 Type=3 Srv=130";

TEST_F(SendRequestTest, NegativeRepliesAreReportedWithTheirDetails) {
    struct Case {
        ScriptedReply reply;
        int32_t result;
        std::vector<std::string> log;
    };
    // Detail bytes start at data[8]. For fault 66, data[12] tells how many additional bytes follow
    // from data[13]: with 3, the 9, 250 and 0 are logged and the 77 behind them is not. For fault
    // 129 the additional detail is an unsigned 16-bit value, low byte first: 0x34, 0x92 is 0x9234
    // = 37428. Refused instead of error comes from fault 65, or from fault 129 with class 3 and
    // code 1 together; changing either one of the two gives an error.
    const Case cases[] = {
        {Reply(65), resultRefused, {"RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)", summary}},
        {Reply(66, {{8, 7}, {9, 1}, {10, 2}, {11, 3}, {12, 0}}),
         resultError,
         {"RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)", "RARUR> User Abort Connection Failure Data:",
          "RARUR>    InvokeId = 7, LocalGenerated = 1", "RARUR>    AbortIdentifier = 2, ResonCode = 3", summary}},
        {Reply(66, {{8, 200}, {9, 0}, {10, 255}, {11, 4}, {12, 3}, {13, 9}, {14, 250}, {15, 0}, {16, 77}}),
         resultError,
         {"RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)", "RARUR> User Abort Connection Failure Data:",
          "RARUR>    InvokeId = 200, LocalGenerated = 0", "RARUR>    AbortIdentifier = 255, ResonCode = 4",
          "RARUR>    AddDetail[0] = 9", "RARUR>    AddDetail[1] = 250", "RARUR>    AddDetail[2] = 0", summary}},
        {Reply(128, {{8, 201}}),
         resultError,
         {"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)",
          "RARUR> Connection Not Established Failure Data:", "RARUR>    ErrCode = 201", summary}},
        {Reply(129, {{8, 3}, {9, 1}, {10, 0x34}, {11, 0x92}}),
         resultRefused,
         {"RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
          "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
          "RARUR>     ErrClass = 3, ErrCode = 1", "RARUR>     AddDetail = 37428", summary}},
        {Reply(129, {{8, 3}, {9, 2}}),
         resultError,
         {"RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
          "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
          "RARUR>     ErrClass = 3, ErrCode = 2", "RARUR>     AddDetail = 0", summary}},
        {Reply(129, {{8, 2}, {9, 1}}),
         resultError,
         {"RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
          "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
          "RARUR>     ErrClass = 2, ErrCode = 1", "RARUR>     AddDetail = 0", summary}},
        {Reply(200), resultError, {"RARUR> Error in send request msg.f=200", summary}},
    };
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    for (const Case& c : cases) {
        ResetCard();
        ClearLog();
        ScriptedReply reply = c.reply;
        reply.numberFromRequest = false;   // a negative reply is judged by its fault, not its number
        // Differs from the number of the request. If the number were compared before the fault,
        // these cases would take the abort path and the put count below would be 2.
        reply.message.number = 99;
        Card().replies.push_back(reply);
        EXPECT_EQ(SendRequest(0, &gate, &area), c.result) << int{c.reply.message.f};
        ExpectLog(c.log);
        EXPECT_EQ(Card().Count(CardFn::Put), 1) << "no abort after a negative reply";
    }
}

// The counter moves on from 0 to 1 although the put failed, so the next request does not reuse the
// number. No get follows, since there is no reply to wait for.
TEST_F(SendRequestTest, FailingPutIsReportedWithoutAbortAndUsesUpTheNumber) {
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    Card().Script(CardFn::Put, {-3});
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    ExpectLog({"RARUR> DevPutMsg in send request failed rc = -3",
               "RARUR> CR=5  Index=300  SubIndex=2 Type=3 Service=130"});
    EXPECT_EQ(Card().Sequence(), std::vector<CardFn>{CardFn::Put});
    EXPECT_EQ(area.msgCounter, 1);
}

TEST_F(SendRequestTest, ReplyTimeoutAbortsTheCr) {
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    // The request takes 255, so the abort that follows gets the wrapped number 0. Both draw their
    // numbers from the same counter.
    area.msgCounter = 255;
    // One scripted failure covers the request's get; the get for the abort's confirmation then
    // succeeds, hence "Abort sent !".
    Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT});
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    ExpectLog({"RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", "RARUR> Abort sent !"});
    std::vector<CifMessage> requests = Card().Requests();
    ASSERT_EQ(requests.size(), 2u);
    const CifMessage& abort = requests[1];
    std::vector<int> header = {abort.receiver, abort.sender, abort.length, abort.number, abort.answer, abort.f,
                               abort.command, abort.extension};
    EXPECT_EQ(header, (std::vector<int>{1, 16, 8, 0, 0, 0, 17, 0}));
    // An abort names just the CR in data[0] and the service in data[7]. Nothing of the request's
    // index 300, subindex 2 or count may remain in between.
    EXPECT_EQ(std::vector<int>(abort.data, abort.data + 8), (std::vector<int>{5, 0, 0, 0, 0, 0, 0, 165}));
}

TEST_F(SendRequestTest, ReplyTimeoutAndAbortTimeout) {
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    // The first result is for the request's get, the second for the abort's. The failed abort is
    // logged and not tried again, and the caller still gets the plain error.
    Card().Script(CardFn::Get, {DRV_DEV_GET_TIMEOUT, DRV_DEV_GET_TIMEOUT});
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    ExpectLog({"RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
               "RARUR> DevGetMsg failed in send abort rc=-18"});
}

// An abort follows a get failure when the code is the timeout. With -19 the request remains the
// single put.
TEST_F(SendRequestTest, OtherGetFailureIsOnlyReported) {
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    Card().Script(CardFn::Get, {-19});
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    ExpectLog({"RARUR> DevGetMsg failed in send request rc=-19"});
    EXPECT_EQ(Card().Count(CardFn::Put), 1);
}

TEST_F(SendRequestTest, PositiveReplyWithWrongNumberAbortsTheCr) {
    GateRecord::ExchangeView gate = Gate(6, 300, 2, memtypeSigned16, 1);
    // The request goes out as 40 and the reply carries 39, as an answer to the request before it
    // would. The reply is positive, yet its values must not be taken for this request, so the CR
    // is aborted with the next number, 41.
    area.msgCounter = 40;
    ScriptedReply late = Reply(0);
    late.numberFromRequest = false;
    late.message.number = 39;
    Card().replies.push_back(late);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    ExpectLog({"RARUR>Reply ID from CIF does not match request ID, aborting CR!", "RARUR> Abort sent !"});
    std::vector<CifMessage> requests = Card().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].number, 41);
    EXPECT_EQ(requests[1].data[0], 6);
    EXPECT_EQ(requests[1].data[7], cifServiceAbort);
}

// The values are not handed back through the gate: the caller finds them in area.reply from
// data[8] on, the same offset a write uses in the request.
TEST_F(SendRequestTest, PositiveReplyLeavesItsValuesInTheReplyBuffer) {
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    Card().replies.push_back(Reply(0, {{8, 0x12}, {9, 0x34}}));
    EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
    EXPECT_EQ(area.reply.data[8], 0x12);
    EXPECT_EQ(area.reply.data[9], 0x34);
    ExpectLog({});
}

using SendAbortTest = CardTest;

TEST_F(SendAbortTest, OutcomesOfTheAbort) {
    struct Case {
        short putRc, getRc;
        uint8_t f;
        int32_t result;
        std::vector<std::string> log;
    };
    // The three stages fail in order: put, get, then the fault in the confirmation. A timeout has
    // no special treatment here, so -18 is logged like -2. The fault is printed as two lower-case
    // hex digits, 0x0A as x0a.
    const Case cases[] = {
        {0, 0, 0, resultDone, {"RARUR> Abort sent !"}},
        {-7, 0, 0, resultError, {"RARUR> DevPutMsg in send abort failed rc = -7"}},
        {0, -18, 0, resultError, {"RARUR> DevGetMsg failed in send abort rc=-18"}},
        {0, -2, 0, resultError, {"RARUR> DevGetMsg failed in send abort rc=-2"}},
        {0, 0, 0x0A, resultError, {"RARUR> CIF error in send abort failure code is=x0a"}},
        {0, 0, 0xC8, resultError, {"RARUR> CIF error in send abort failure code is=xc8"}},
    };
    for (const Case& c : cases) {
        // When the put fails, the scripted get result and the reply are left unused. Without the
        // reset the next round would start with them.
        ResetCard();
        ClearLog();
        Card().Script(CardFn::Put, {c.putRc});
        Card().Script(CardFn::Get, {c.getRc});
        Card().replies.push_back(Reply(c.f));
        EXPECT_EQ(SendAbort(&area, 9), c.result);
        ExpectLog(c.log);
        EXPECT_EQ(Card().Count(CardFn::Put), 1);
    }
}

// A message of another number before the abort's confirmation is an earlier request's late
// reply: it is dropped whatever its fault code, and the get goes on for the confirmation.
TEST_F(SendAbortTest, EarlierLateRepliesAreDroppedBeforeTheConfirmation) {
    struct Case {
        const char* what;
        std::vector<uint8_t> lateFaults;   // one late reply per entry, numbers 200, 201, ...
        short confirmationGetRc;
        uint8_t confirmationF;
        int32_t result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"one late reply", {0}, 0, 0, resultDone,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=200 f=0", "RARUR> Abort sent !"}},
        {"a negative one is not judged", {66, 0}, 0, 0, resultDone,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=200 f=66",
          "RARUR> Late reply from CIF to an earlier request dropped, number=201 f=0", "RARUR> Abort sent !"}},
        {"the confirmation's own fault", {0}, 0, 0x0A, resultError,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=200 f=0",
          "RARUR> CIF error in send abort failure code is=x0a"}},
        {"no confirmation", {0}, -18, 0, resultError,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=200 f=0",
          "RARUR> DevGetMsg failed in send abort rc=-18"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        ClearLog();
        for (size_t i = 0; i < c.lateFaults.size(); ++i) {
            ScriptedReply late = Reply(c.lateFaults[i]);
            late.numberFromRequest = false;
            // 200 and up stay clear of the abort's own number, which comes from a low counter; an
            // equal number would pass for the confirmation.
            late.message.number = static_cast<uint8_t>(200 + i);
            Card().replies.push_back(late);
            // Each late reply needs a successful get of its own, queued ahead of the
            // confirmation's result. Two late replies thus make three gets, the number checked at
            // the end of the round.
            Card().results[static_cast<size_t>(CardFn::Get)].push_back(0);
        }
        Card().results[static_cast<size_t>(CardFn::Get)].push_back(c.confirmationGetRc);
        // This reply takes over the abort's number, as its numberFromRequest is left alone, and so
        // ends the loop of gets.
        Card().replies.push_back(Reply(c.confirmationF));
        EXPECT_EQ(SendAbort(&area, 9), c.result);
        ExpectLog(c.log);
        EXPECT_EQ(Card().Count(CardFn::Put), 1);
        EXPECT_EQ(Card().Count(CardFn::Get), static_cast<int>(c.lateFaults.size() + 1));
    }
}

using CommStateTest = CardTest;

// CR i is bit i % 8 of byte i / 8. Byte 0 = 0x05 gives CRs 0 and 2, byte 1 = 0x01 gives CR 8, and
// bit 6 of byte 31 gives 31 * 8 + 6 = 254, the last entry of the table.
TEST_F(CommStateTest, OneBitPerCrFromTheTaskState) {
    std::array<uint8_t, 64> state{};
    state[0] = 0x05;
    state[1] = 0x01;
    state[31] = 0xC0;   // bit 6 is CR 254; bit 7 belongs to no entry
    state[32] = 0xFF;   // beyond the CR bits
    Card().taskState = state;
    EXPECT_EQ(AutoCheckCommState(&area), resultDone);
    ASSERT_EQ(Card().calls.size(), 1u);
    EXPECT_EQ(Card().calls[0].fn, CardFn::TaskState);
    EXPECT_EQ(Card().calls[0].card, testCard);
    EXPECT_EQ(Card().calls[0].a, 1);
    EXPECT_EQ(Card().calls[0].b, 64);
    std::vector<int> up;
    for (int i = 0; i < tableSize; ++i)
        if (area.commState[i] == 1) up.push_back(i);
        else EXPECT_EQ(area.commState[i], 0) << i;
    EXPECT_EQ(up, (std::vector<int>{0, 2, 8, 254}));
    ExpectLog({});
}

TEST_F(CommStateTest, FailedTaskStateLeavesTheTableAlone) {
    // With one entry at 0 and the others at 1, both a cleared and a freshly filled table would
    // show up below.
    area.commState[3] = 0;
    Card().Script(CardFn::TaskState, {-9});
    EXPECT_EQ(AutoCheckCommState(&area), resultError);
    ExpectLog({"RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9"});
    for (int i = 0; i < tableSize; ++i) EXPECT_EQ(area.commState[i], i == 3 ? 0 : 1) << i;
}

std::array<uint8_t, 64> InRing(bool in) {
    std::array<uint8_t, 64> state{};
    // Bit 0 of the first byte is the sign of being in the ring. The other state sets bit 1 instead
    // of leaving the byte 0, so a mere test for a non-zero byte would be caught.
    state[0] = in ? 0x01 : 0x02;
    return state;
}

const std::vector<std::string> notInRing = {"RARUR> Error in send request msg.f=135 (ALI_F_VFD_WRONG_STATE)",
                                            "RARUR> Card not in logical token ring yet...",
                                            "RARUR> ...   going into communication error!"};

TEST_F(CommStateTest, WrongStateWaitsForTheTokenRing) {
    struct Case {
        int checksBeforeRing;   // -1: never joins
        short taskStateRc;
        int32_t result;
        int reads;
        int sleeps;
        bool reported;
    };
    // The state is read up to 18 times, with one sleep after each read that finds the card outside
    // the ring. Joining after 2 such reads costs 3 reads and 2 sleeps; never joining costs 18 of
    // both and ends in an error. Once the card is in the ring the request still counts as refused,
    // as it was not carried out. A failing read ends the wait at once, without a sleep.
    const Case cases[] = {
        {0, 0, resultRefused, 1, 0, false},
        {2, 0, resultRefused, 3, 2, false},
        {17, 0, resultRefused, 18, 17, false},
        {-1, 0, resultError, 18, 18, true},
        {-1, -4, resultError, 1, 0, true},
    };
    GateRecord::ExchangeView gate = Gate(5, 300, 2, memtypeSigned16, 1);
    for (const Case& c : cases) {
        ResetCard();
        ClearLog();
        ResetVirtualClock();
        Card().replies.push_back(Reply(ALI_F_VFD_WRONG_STATE));
        // With -1 no index matches, so all 18 states are outside the ring.
        for (int i = 0; i < 18; ++i) Card().taskStates.push_back(InRing(i == c.checksBeforeRing));
        Card().Script(CardFn::TaskState, {c.taskStateRc});
        EXPECT_EQ(SendRequest(0, &gate, &area), c.result) << c.checksBeforeRing;
        EXPECT_EQ(Card().Count(CardFn::TaskState), c.reads) << c.checksBeforeRing;
        EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>(c.sleeps, testTimeoutMs)) << c.checksBeforeRing;
        std::vector<std::string> log = c.reported ? notInRing : std::vector<std::string>{};
        // The failed read logs its own line first; the three lines about the token ring come after
        // it.
        if (c.taskStateRc != 0) log.insert(log.begin(), "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -4");
        ExpectLog(log);
        EXPECT_EQ(Card().Count(CardFn::Put), 1) << "no abort after the wait";
    }
}

}  // namespace
