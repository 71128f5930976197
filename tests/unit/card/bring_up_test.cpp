/*
 * Runs InitCifDev against a scripted card double and checks its return value, the ready flag, the
 * driver calls, the pause and the log. The fixture fills the double's information records with
 * bytes whose printed form is fullLog, so the two must be changed together. A successful run opens
 * the driver, initializes and resets the board, reads four records and then pauses; the ready flag
 * is 1 at the end. Scripted return codes are used up one per call, which lets a test fail one step
 * and then run the bring-up again to success.
 */
#include "card/bring_up.h"
#include <cstring>
#include "card_fixture.h"

namespace {

void Put(uint8_t* to, const void* from, size_t n) { std::memcpy(to, from, n); }

class BringUpTest : public CardTest {
protected:
    int32_t BoardReady() const { return area.boardReady; }   // by value: the area is packed

    // Also called directly by the failure test to start each case afresh, so whatever a case
    // changes has to be restored from here.
    void SetUp() override {
        CardTest::SetUp();
        CardDouble& card = Card();
        Put(card.boardInfo.data(), "CIF Driver V1.23", 16);   // all 16 bytes in use, no zero
        // Entries of cards 0, 1 and 2 at 16, 26 and 36: Available, Physical Address, IRQ Number.
        const uint8_t entries[30] = {9, 9, 0, 0, 0, 0, 0xC0, 0xFF, 5, 0,
                                     9, 9, 1, 0, 0, 0x80, 0x0D, 0, 11, 0,
                                     9, 9, 0x34, 0x12, 0x78, 0x56, 0x34, 0x92, 0xFF, 0x7F};
        // An entry is 10 bytes, at 16 + 10 * card, with its values low byte first after two
        // skipped bytes. For card 1 the bytes 0, 0x80, 0x0D, 0 make the address d8000. The 9s
        // would show up in the output if the skipped bytes were read.
        Put(card.boardInfo.data() + 16, entries, sizeof entries);
        const uint8_t fields[16] = {1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0x12, 0x34, 0, 0, 0, 0};
        // Unlike the board entries, these numbers are printed high byte first: 1, 2, 3, 4 becomes
        // 1020304, with the leading zero dropped.
        Put(card.versionInfo.data(), fields, sizeof fields);
        Put(card.versionInfo.data() + 16, "RCS\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        Put(card.firmwareInfo.data(), "FMSDP\0junk-junk!", 16);   // stops at its zero byte
        Put(card.firmwareInfo.data() + 16, "V02.040\0\0\0\0\0\0\0\0\0", 16);
        const uint8_t device[6] = {0x55, 200, 3, 'C', 'I', 'F'};
        // Type 200 is above 127, so reading the byte as signed would print a negative number. The
        // identifier fills the record to its end with no zero byte after it.
        Put(card.deviceInfo.data(), device, sizeof device);
    }
};

// Each separator closes the section of one record, after 7, 14 and 18 lines. The failure cases use
// these counts as linesBefore, so adding a line here moves them.
const std::vector<std::string> fullLog = {
    "================================================",
    "RARUR> Driver Version: CIF Driver V1.23",
    "RARUR> Board Information for card Number 1:",
    "RARUR>       Available: 1",
    "RARUR>       Physical Address: d8000",
    "RARUR>       IRQ Number: 11",
    "------------------------------------------------",
    "RARUR> Version Information:",
    "RARUR>         Date         : 1020304",
    "RARUR>         Device Number: deadbeef",
    "RARUR>         Serial Number: 1234",
    "RARUR>         Reserved     : 0",
    "RARUR>         Operating System identifier : RCS",
    "------------------------------------------------",
    "RARUR> Firmware Information:",
    "RARUR>          Name: FMSDP",
    "RARUR>          Version: V02.040",
    "------------------------------------------------",
    "RARUR> Device Information:",
    "RARUR>        Type: 200",
    "RARUR>        Model: 3",
    "RARUR>        Identifier: CIF",
    "================================================",
};

TEST_F(BringUpTest, OpensInitializesResetsDescribesAndPauses) {
    EXPECT_EQ(InitCifDev(&area), resultDone);
    EXPECT_EQ(BoardReady(), 1);
    ExpectLog(fullLog);
    EXPECT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::Open, CardFn::InitBoard, CardFn::Reset,
                                                      CardFn::BoardInfo, CardFn::Info, CardFn::Info,
                                                      CardFn::Info}));
    const std::vector<CardCall>& calls = Card().calls;
    for (const CardCall& c : calls) EXPECT_EQ(c.card, testCard);
    EXPECT_EQ(calls[2].a, 3);          // reset mode
    EXPECT_EQ(calls[2].timeoutMs, 5000u);
    EXPECT_EQ(calls[3].a, 56);
    // Each pair is the information area and the byte count asked for: version and firmware 32
    // bytes each, device 6.
    EXPECT_EQ(std::vector<int>({calls[4].a, calls[4].b, calls[5].a, calls[5].b, calls[6].a, calls[6].b}),
              std::vector<int>({2, 32, 3, 32, 6, 6}));
    EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>{5000});
}

// The full log is expected unchanged, so the first reset attempt must leave no line behind.
TEST_F(BringUpTest, ResetAskingForASecondTryIsRepeatedOnce) {
    Card().Script(CardFn::Reset, {DRV_DEV_RESET_AGAIN, 0});
    EXPECT_EQ(InitCifDev(&area), resultDone);
    EXPECT_EQ(Card().Count(CardFn::Reset), 2);
    ExpectLog(fullLog);
    EXPECT_EQ(BoardReady(), 1);
}

TEST_F(BringUpTest, FailureAtEachStepIsReportedAndTheNextCallStartsOver) {
    struct Case {
        CardFn fn;
        std::vector<short> codes;
        size_t linesBefore;
        std::string message;
        int resets;
    };
    // Leading zeros in codes let earlier calls of the same function pass: {0, 0, -8} fails the
    // third information read. After a first -20 the reset is made once more, and the code of that
    // second try is the one reported.
    const Case cases[] = {
        {CardFn::Open, {-1}, 0, "RARUR> Error trying to open device driver (DevOpenDriver) rc=-1", 0},
        {CardFn::InitBoard, {-2}, 0, "RARUR> Error trying init board (DevInitBoard) for card 1, rc=-2", 0},
        {CardFn::Reset, {-3}, 0, "RARUR> Error trying to reset board (DevReset) for card 1, rc=-3", 1},
        {CardFn::Reset, {-20, -20}, 0, "RARUR> Error trying to reset board (DevReset) for card 1, rc=-20", 2},
        {CardFn::Reset, {-20, -4}, 0, "RARUR> Error trying to reset board (DevReset) for card 1, rc=-4", 2},
        {CardFn::BoardInfo, {-5}, 0, "RARUR> Error trying to get board information (DevGetBoardInfo) rc=-5", 1},
        {CardFn::Info, {-6}, 7, "RARUR> Error trying to get version information (DevGetInfo) rc=-6", 1},
        {CardFn::Info, {0, -7}, 14, "RARUR> Error trying to get firmware information (DevGetInfo) rc=-7", 1},
        {CardFn::Info, {0, 0, -8}, 18, "RARUR> Error trying to device information (DevGetInfo) rc=-8", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        for (short code : c.codes) Card().Script(c.fn, {code});
        EXPECT_EQ(InitCifDev(&area), resultError) << c.message;
        EXPECT_EQ(BoardReady(), 0) << c.message;
        std::vector<std::string> log(fullLog.begin(), fullLog.begin() + c.linesBefore);
        log.push_back(c.message);
        ExpectLog(log);
        EXPECT_EQ(Card().Count(CardFn::Reset), c.resets) << c.message;
        // A failed bring-up leaves the driver open and the board initialized; the next call simply
        // opens again.
        EXPECT_EQ(Card().Count(CardFn::ExitBoard) + Card().Count(CardFn::Close), 0) << "nothing undone";
        EXPECT_TRUE(DriverSleepsMs().empty()) << c.message;

        size_t callsBefore = Card().calls.size();
        ClearLog();
        EXPECT_EQ(InitCifDev(&area), resultDone) << c.message;
        // callsBefore is the index of the first call made by the second run, so this shows a
        // restart from the open, not a continuation at the failed step.
        EXPECT_EQ(Card().calls[callsBefore].fn, CardFn::Open) << c.message;
        EXPECT_EQ(BoardReady(), 1);
        ExpectLog(fullLog);
    }
}

TEST_F(BringUpTest, BoardLinesComeFromTheEntryOfTheCard) {
    struct Case {
        uint8_t card;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, {"RARUR> Board Information for card Number 0:", "RARUR>       Available: 0",
             "RARUR>       Physical Address: ffc00000", "RARUR>       IRQ Number: 5"}},
        // Bytes 36-37 are not read.
        {2, {"RARUR> Board Information for card Number 2:", "RARUR>       Available: 4660",
             "RARUR>       Physical Address: 92345678", "RARUR>       IRQ Number: 32767"}},
        {3, {"RARUR> Board Information for card Number 3:", "RARUR>       Available: 0",
             "RARUR>       Physical Address: 0", "RARUR>       IRQ Number: 0"}},
        // A card number the initialization file would never give reads nothing past the record.
        {9, {"RARUR> Board Information for card Number 9:", "RARUR>       Available: 0",
             "RARUR>       Physical Address: 0", "RARUR>       IRQ Number: 0"}},
    };
    for (const Case& c : cases) {
        // The fixture is not rebuilt between cards, so every pass after the first starts with the
        // ready flag at 1 and still expects the full bring-up.
        ClearLog();
        area.cardNumber = c.card;
        EXPECT_EQ(InitCifDev(&area), resultDone);
        std::vector<std::string> texts = CapturedTexts();
        ASSERT_GE(texts.size(), 6u);
        // Skips the separator and the driver version, leaving the card's heading and its three
        // values. Card 3's entry ends exactly at byte 56, the size asked for; card 9's would start
        // at 106.
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.begin() + 6), c.lines);
    }
}

}  // namespace
