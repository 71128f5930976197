/*
 * Drives GetObjectByName against the scripted card and checks its four effects: the result, the
 * request put in the mailbox, the log lines and the description copied out. The card answers from
 * queues filled before the call, and without a script it replies positively with the request's own
 * number. Every lookup goes through one put and one get; a timeout or a mismatched positive reply
 * adds an abort, seen as a second put. The instance area lives through a whole test, so loops over
 * cases reset the card and the log each time and set the message counter where numbers matter.
 */
#include "card/lookup.h"
#include <array>
#include "card_fixture.h"

namespace {

using Description = std::array<uint8_t, objectDescriptionSize>;

class LookupTest : public CardTest {
protected:
    Description description{};

    // A reply whose data byte i holds (i * 7 + 3) mod 256, so each byte tells where it came from.
    static ScriptedReply PatternReply(uint8_t f) {
        ScriptedReply reply;
        reply.message.f = f;
        // As 7 is odd, the values repeat only after 256 bytes, so within the 236-byte description
        // no two bytes are alike and a copy that is off by some bytes shows. Byte 0 holds 3, byte
        // 5 holds 38, and byte 256 holds 3 again.
        for (int i = 0; i < cifDataBytes; ++i) reply.message.data[i] = static_cast<uint8_t>(i * 7 + 3);
        return reply;
    }
};

TEST_F(LookupTest, RequestForANameAndPositiveReply) {
    // A start other than 0 shows that the number in the request comes from the counter.
    area.msgCounter = 77;
    Card().replies.push_back(PatternReply(0));
    EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), resultDone);
    ExpectLog({});
    ASSERT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::Put, CardFn::Get}));
    const CardCall& put = Card().calls[0];
    const CardCall& get = Card().calls[1];
    EXPECT_EQ(put.card, testCard);
    EXPECT_EQ(put.timeoutMs, uint32_t{testTimeoutMs});
    EXPECT_EQ(get.a, 288);
    EXPECT_EQ(get.timeoutMs, uint32_t{testTimeoutMs});
    const CifMessage& m = put.message;
    std::vector<int> header = {m.receiver, m.sender, m.length, m.number, m.answer, m.f, m.command, m.extension};
    // The length of 11 is the five letters plus 6.
    EXPECT_EQ(header, (std::vector<int>{1, 16, 11, 77, 0, 0, 66, 0}));
    // The CR is in byte 0, and the name starts at byte 4 with its terminating zero behind it.
    EXPECT_EQ(std::vector<int>(m.data, m.data + 10), (std::vector<int>{5, 0, 0, 2, 'S', 'P', 'E', 'E', 'D', 0}));
    EXPECT_EQ(area.msgCounter, 78);
    // The description is taken from the very first data byte of the reply, with no offset.
    for (int i = 0; i < objectDescriptionSize; ++i)
        EXPECT_EQ(description[i], static_cast<uint8_t>(i * 7 + 3)) << i;
}

TEST_F(LookupTest, NegativeRepliesFailWithDetailsFromTheStartOfTheData) {
    struct Case {
        ScriptedReply reply;
        int32_t result;
        std::vector<std::string> log;
    };
    // The 99 in byte 8 is a decoy: the failure details of a read start there, those of a lookup at
    // byte 0, so it must not turn up in the log. In the abort reply byte 4 gives the number of
    // details that follow, here 2. AddDetail is stored low byte first: 0x10 and 0x27 make 0x2710,
    // which is 10000.
    const Case cases[] = {
        {Reply(65), resultError, {"RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)"}},
        {Reply(66, {{0, 7}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 40}, {6, 41}, {8, 99}}),
         resultError,
         {"RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)", "RARUR> User Abort Connection Failure Data:",
          "RARUR>    InvokeId = 7, LocalGenerated = 1", "RARUR>    AbortIdentifier = 2, ResonCode = 3",
          "RARUR>    AddDetail[0] = 40", "RARUR>    AddDetail[1] = 41"}},
        {Reply(128, {{0, 12}, {8, 99}}),
         resultError,
         {"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)",
          "RARUR> Connection Not Established Failure Data:", "RARUR>    ErrCode = 12"}},
        {Reply(129, {{0, 3}, {1, 1}, {2, 0x10}, {3, 0x27}}),
         resultError,
         {"RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
          "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
          "RARUR>     ErrClass = 3, ErrCode = 1", "RARUR>     AddDetail = 10000"}},
        {Reply(131), resultError, {"RARUR> Error in send request msg.f=131"}},
    };
    for (const Case& c : cases) {
        ResetCard();
        ClearLog();
        ScriptedReply reply = c.reply;
        // The number is wrong on purpose. A negative reply is accepted whatever its number, while
        // a positive one like this would lead to an abort and a second put.
        reply.numberFromRequest = false;
        reply.message.number = 200;
        Card().replies.push_back(reply);
        EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), c.result) << int{reply.message.f};
        ExpectLog(c.log);
        EXPECT_EQ(Card().Count(CardFn::Put), 1) << "no abort after a negative reply";
    }
}

// An abort reply may announce up to 255 AddDetail bytes; past the 236-byte description they
// are taken from the reply, which holds them up to its data byte 259.
TEST_F(LookupTest, AbortDetailsBeyondTheDescriptionComeFromTheReply) {
    ScriptedReply reply = PatternReply(ALI_CNT_ABORT);
    // Replaces the pattern's own value of 31, so that the announced count is the largest a byte
    // can hold.
    reply.message.data[4] = 255;
    Card().replies.push_back(reply);
    EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), resultError);
    std::vector<std::string> texts = CapturedTexts();
    // Four lines of heading and fixed fields come before the details.
    ASSERT_EQ(texts.size(), 4u + 255u);
    EXPECT_EQ(texts[2], "RARUR>    InvokeId = 3, LocalGenerated = 10");
    EXPECT_EQ(texts[3], "RARUR>    AbortIdentifier = 17, ResonCode = 24");
    EXPECT_EQ(texts[4], "RARUR>    AddDetail[0] = 38");       // data byte 5
    EXPECT_EQ(texts[4 + 230], "RARUR>    AddDetail[230] = 112");  // data byte 235, the last of the copy
    EXPECT_EQ(texts[4 + 231], "RARUR>    AddDetail[231] = 119");  // data byte 236, from the reply
    EXPECT_EQ(texts[4 + 254], "RARUR>    AddDetail[254] = 24");   // data byte 259
    // Goes over every detail, so that a gap or a repeated byte where the source changes from the
    // copy to the reply cannot slip through.
    for (int i = 0; i < 255; ++i) {
        std::string expected = "RARUR>    AddDetail[" + std::to_string(i) +
                               "] = " + std::to_string(static_cast<uint8_t>((5 + i) * 7 + 3));
        EXPECT_EQ(texts[4 + i], expected);
    }
}

TEST_F(LookupTest, WrongStateWaitsForTheTokenRing) {
    Card().replies.push_back(Reply(ALI_F_VFD_WRONG_STATE));
    std::array<uint8_t, 64> inRing{};
    // With this state the first poll already finds the card in the ring, so the lookup returns as
    // refused without sleeping or logging.
    inRing[0] = 0x01;
    Card().taskStates.push_back(inRing);
    EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), resultRefused);
    ExpectLog({});
    EXPECT_EQ(Card().Count(CardFn::TaskState), 1);
    EXPECT_TRUE(DriverSleepsMs().empty());

    ResetCard();
    ClearLog();
    Card().replies.push_back(Reply(ALI_F_VFD_WRONG_STATE));
    EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), resultError);
    ExpectLog({"RARUR> Error in send request msg.f=135 (ALI_F_VFD_WRONG_STATE)",
               "RARUR> Card not in logical token ring yet...", "RARUR> ...   going into communication error!"});
    // No state is scripted this time, so the polling runs to its limit and the result becomes an
    // error. The request is neither repeated nor aborted.
    EXPECT_EQ(Card().Count(CardFn::TaskState), 18);
    EXPECT_EQ(Card().Count(CardFn::Put), 1);
}

TEST_F(LookupTest, MailboxFailures) {
    struct Case {
        short putRc, getRc;
        std::vector<std::string> log;
        int puts;
    };
    // Only the timeout leads to an abort: its request did reach the card and may still be
    // answered. A failed put also logs the CR and the name asked for.
    const Case cases[] = {
        {-3, 0, {"RARUR> DevPutMsg in send request failed rc = -3", "RARUR> CR=5  ObjName='SPEED'"}, 1},
        {0, -18, {"RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", "RARUR> Abort sent !"}, 2},
        {0, -19, {"RARUR> DevGetMsg failed in send request rc=-19"}, 1},
    };
    for (const Case& c : cases) {
        ResetCard();
        ClearLog();
        // Set anew for each case, so the lookup has number 10 and the abort 11.
        area.msgCounter = 10;
        Card().Script(CardFn::Put, {c.putRc});
        Card().Script(CardFn::Get, {c.getRc});
        EXPECT_EQ(GetObjectByName(&area, 5, "SPEED", description.data()), resultError);
        ExpectLog(c.log);
        std::vector<CifMessage> requests = Card().Requests();
        ASSERT_EQ(static_cast<int>(requests.size()), c.puts);
        if (c.puts == 2) {
            EXPECT_EQ(requests[1].number, 11);
            EXPECT_EQ(requests[1].command, cifCommandRequest);
            EXPECT_EQ(requests[1].data[0], 5);
            EXPECT_EQ(requests[1].data[7], cifServiceAbort);
        }
    }
}

TEST_F(LookupTest, PositiveReplyWithWrongNumberAbortsTheCr) {
    ScriptedReply late = Reply(0);
    late.numberFromRequest = false;
    // The lookup itself goes out with number 0, so 3 cannot match, and the abort then takes number
    // 1. CR 8 shows that the abort goes to the lookup's own CR.
    late.message.number = 3;
    Card().replies.push_back(late);
    EXPECT_EQ(GetObjectByName(&area, 8, "SPEED", description.data()), resultError);
    ExpectLog({"RARUR> Reply ID from CIF <> request ID, aborting CR!", "RARUR> Abort sent !"});
    std::vector<CifMessage> requests = Card().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].number, 1);
    EXPECT_EQ(requests[1].data[0], 8);
    EXPECT_EQ(requests[1].data[7], cifServiceAbort);
}

// The length byte holds at most name + 6 = 255.
TEST_F(LookupTest, NameLengthLimit) {
    std::string longest(249, 'N');
    Card().replies.push_back(Reply(0));
    EXPECT_EQ(GetObjectByName(&area, 5, longest.c_str(), description.data()), resultDone);
    ASSERT_EQ(Card().Requests().size(), 1u);
    const CifMessage m = Card().Requests()[0];
    EXPECT_EQ(m.length, 255);
    // The 249 characters fill data bytes 4 to 252, and the terminating zero follows in byte 253.
    EXPECT_EQ(m.data[4 + 248], 'N');
    EXPECT_EQ(m.data[4 + 249], 0);

    ResetCard();
    ClearLog();
    area.msgCounter = 4;
    // A marker value: a name that is refused must leave the request, the counter and the card
    // untouched. With 250 characters the length would be 256, which a byte would store as 0.
    area.request.length = 0x5A;
    std::string tooLong(250, 'N');
    EXPECT_EQ(GetObjectByName(&area, 5, tooLong.c_str(), description.data()), resultError);
    ExpectLog({"RARUR> GetObjectByName() object name too long (more than 249 characters)"});
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_EQ(area.msgCounter, 4);
    EXPECT_EQ(area.request.length, 0x5A);

    ClearLog();
    // Here the length would be 1006, which cut to a byte is 238 and looks valid, so the limit has
    // to be checked on the full length.
    std::string far(1000, 'N');
    EXPECT_EQ(GetObjectByName(&area, 5, far.c_str(), description.data()), resultError);
    ExpectLog({"RARUR> GetObjectByName() object name too long (more than 249 characters)"});
    EXPECT_TRUE(Card().calls.empty());
}

}  // namespace
