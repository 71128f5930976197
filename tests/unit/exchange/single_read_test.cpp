// SingleRead: the value layouts in the host's buffer, the control gates, the retries.
#include "exchange/single.h"
#include "tests/support/exchange_fixture.h"

namespace {

// Drives SingleRead against a scripted card and checks the host's buffer, the card calls made and
// the log. Each test prepares the gate and, where needed, the shared area and the card's reply or
// failures, then makes the call, since SingleRead takes everything from them. Two table-driven
// suites cover numeric and string layouts; the other tests cover control gates answered from
// area.commState or the task state, a cr marked down, a board that is not ready, and the retry
// loop. Numeric results fill four host bytes, and anything of 16 bits or fewer sits in word 1 with
// word 0 zeroed.
struct ReadCase {
    const char* name;
    int32_t memtype;
    int32_t bit;
    Settings settings;
    int32_t cr;
    Bytes reply;      // reply data from byte 8 on
    Bytes expected;   // the host's four bytes after the read
};
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Words are little-endian in the host's buffer. With swap, reply 12 34 is stored as 34 12, so word
// 1 reads 0x1234; without it the bytes stay in order and word 1 reads 0x3412. The bit rows pick
// from the value after swapping: F0 00 unswapped is 0x00F0, so bit 4 gives 1 and bit 0 gives 0,
// while 80 01 swapped is 0x8001, so bit 15 gives 1 and bit 1 gives 0. The float rows all end as 00
// 00 80 3F, which is 1.0 in IEEE single precision.
const ReadCase readCases[] = {
    {"Unsigned8ZeroExtends", memtypeUnsigned8, -1, {}, fmsCr, {0x80}, {0, 0, 0x80, 0x00}},
    {"Signed8SignExtendsIntoWord1Only", memtypeSigned8, -1, {}, fmsCr, {0x80}, {0, 0, 0x80, 0xFF}},
    {"BooleanNonzeroIsOne", memtypeBoolean, -1, {}, fmsCr, {0x05}, {0, 0, 1, 0}},
    {"BooleanZero", memtypeBoolean, -1, {}, fmsCr, {0x00}, {0, 0, 0, 0}},
    {"BooleanWithBitNumberReadsWholeByte", memtypeBoolean, 3, {}, fmsCr, {0x01}, {0, 0, 1, 0}},
    {"Signed16Swapped", memtypeSigned16, -1, {.swap = true}, fmsCr, {0x12, 0x34}, {0, 0, 0x34, 0x12}},
    {"Unsigned16AsReceived", memtypeUnsigned16, -1, {}, fmsCr, {0x12, 0x34}, {0, 0, 0x12, 0x34}},
    {"Unsigned32Swapped", memtypeUnsigned32, -1, {.swap = true}, fmsCr, {0x12, 0x34, 0x56, 0x78},
     {0x78, 0x56, 0x34, 0x12}},
    {"Signed32AsReceived", memtypeSigned32, -1, {}, fmsCr, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {"FloatSiemensSwappedOnFdl", memtypeFloat, -1, {.swap = true, .siemens = true}, fdlCr,
     {0x01, 0x40, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x3F}},
    {"FloatSwappedWithoutConversion", memtypeFloat, -1, {.swap = true}, fdlCr, {0x3F, 0x80, 0x00, 0x00},
     {0x00, 0x00, 0x80, 0x3F}},
    // The conversion belongs to FDL stations; on FMS the Siemens setting changes nothing.
    {"FloatSiemensSettingIgnoredOnFms", memtypeFloat, -1, {.swap = true, .siemens = true}, fmsCr,
     {0x3F, 0x80, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x3F}},
    {"FloatConversionWithoutSwap", memtypeFloat, -1, {.siemens = true}, fdlCr, {0x00, 0x00, 0x40, 0x01},
     {0x00, 0x00, 0x80, 0x3F}},
    {"Bit4Of16BitSet", memtypeUnsigned16, 4, {}, fmsCr, {0xF0, 0x00}, {0, 0, 1, 0}},
    {"Bit0Of16BitClear", memtypeUnsigned16, 0, {}, fmsCr, {0xF0, 0x00}, {0, 0, 0, 0}},
    {"Bit15OfSwapped16Bit", memtypeSigned16, 15, {.swap = true}, fmsCr, {0x80, 0x01}, {0, 0, 1, 0}},
    {"Bit1OfSwapped16Bit", memtypeSigned16, 1, {.swap = true}, fmsCr, {0x80, 0x01}, {0, 0, 0, 0}},
    {"Bit7OfSigned8", memtypeSigned8, 7, {}, fmsCr, {0x80}, {0, 0, 1, 0}},
    {"Bit6OfUnsigned8", memtypeUnsigned8, 6, {}, fmsCr, {0x80}, {0, 0, 0, 0}},
};

class SingleReadLayout : public ExchangeTest, public ::testing::WithParamInterface<ReadCase> {};

// Settings are applied for the same cr the gate uses, because swap and siemens take effect per
// station. One reply is queued, and the single request expected below also shows that a good read
// is not repeated.
TEST_P(SingleReadLayout, StoresTheValueInTheHostLayout) {
    const ReadCase& c = GetParam();
    Apply(c.settings, c.cr);
    SetGate(c.cr, c.memtype, 0x000A0005, c.bit, 1);
    ReplyWith(c.reply);

    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostBytes(4), c.expected);
    // The byte just past the four-byte value must keep its fill pattern, which catches a store
    // that is too wide.
    EXPECT_EQ(value[4], untouched);
    // ASSERT rather than EXPECT: the next check indexes element 0 and must not run on an empty
    // list.
    ASSERT_EQ(Card().Requests().size(), 1u);
    EXPECT_EQ(Card().Requests()[0].data[7], cifServiceRead);
    EXPECT_EQ(gate.bit, c.bit);
    EXPECT_TRUE(CapturedLog().empty());
}

// The case name becomes part of the test name, so names in the table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Memtypes, SingleReadLayout, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    uint32_t length;
    Bytes reply;
    Bytes expected;   // length + 1 bytes
};
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

// Each expected row has length + 1 bytes. A reply longer than the length is cut and a zero added;
// a zero inside the reply ends the copy and the rest is zero filled, so A B 0 X Y with length 5
// gives A B and four zeros. With length 0 the reply byte is dropped and the terminator alone is
// stored.
const StringCase stringCases[] = {
    {"LongerReplyCutToLength", 5, {'H', 'E', 'L', 'L', 'O', 'W', 'O', 'R', 'L', 'D'}, {'H', 'E', 'L', 'L', 'O', 0}},
    {"ZeroEndsTheCopy", 5, {'A', 'B', 0, 'X', 'Y'}, {'A', 'B', 0, 0, 0, 0}},
    {"EmptyString", 0, {'Q'}, {0}},
};

class SingleReadString : public ExchangeTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(SingleReadString, CopiesUpToLengthAndTerminates) {
    const StringCase& c = GetParam();
    // The string length travels in bits 8 to 15 of the object address: length 5 gives 0x00140500.
    // A case must keep its length below 256, or the shift would alter the bits above.
    SetGate(fmsCr, memtypeString, static_cast<int32_t>(0x00140000 | c.length << 8), -1, 1);
    ReplyWith(c.reply);

    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostBytes(c.length + 1), c.expected);
    EXPECT_EQ(value[c.length + 1], untouched);
}

INSTANTIATE_TEST_SUITE_P(Strings, SingleReadString, ::testing::ValuesIn(stringCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SingleReadControl = ExchangeTest;

// For this gate objAddr is the index into area.commState, and the entry appears in word 1. The
// board is left not ready to show that the gate neither needs the card nor brings it up.
TEST_F(SingleReadControl, CommStateGateShowsTheEntryWithoutTheCard) {
    area.boardReady = 0;
    area.commState[7] = 0;
    area.commState[8] = 1;
    SetGate(controlGateCr, memtypeCommState, 7, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostBytes(4), (Bytes{0, 0, 0, 0}));

    gate.objAddr = 8;
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostBytes(4), (Bytes{0, 0, 1, 0}));
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_EQ(int32_t{area.boardReady}, 0);
}

// Each task state byte covers eight entries, lowest bit first, so entry n comes from bit n % 8 of
// byte n / 8. Byte 0 is 0x05, with bits 0 and 2 set, so entry 2 becomes 1 and entry 3 becomes 0;
// bit 0 of byte 1 sets entry 8. The host sees 0 for success, and the task state is fetched without
// opening the board first.
TEST_F(SingleReadControl, AutoCheckGateRefreshesTheTableAndShowsTheResult) {
    area.boardReady = 0;
    Card().taskState[0] = 0x05;
    Card().taskState[1] = 0x01;
    SetGate(controlGateCr, memtypeAutoCheck, 1, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostBytes(4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(area.commState[2], 1);
    EXPECT_EQ(area.commState[3], 0);
    EXPECT_EQ(area.commState[8], 1);
    EXPECT_EQ(Card().Sequence(), std::vector<CardFn>{CardFn::TaskState});
}

// The host's value is written even though the call returns an error: word 1 becomes 2. The table
// is not refreshed on failure, so entry 3 keeps the 1 it had before the call.
TEST_F(SingleReadControl, AutoCheckGateShowsTwoWhenTheTaskStateFails) {
    Card().Script(CardFn::TaskState, {-7});
    SetGate(controlGateCr, memtypeAutoCheck, 1, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultError);
    EXPECT_EQ(HostBytes(4), (Bytes{0, 0, 2, 0}));
    EXPECT_EQ(area.commState[3], 1);
}

using SingleReadCard = ExchangeTest;

// The commState check comes before any card access, so a refused read costs no exchange, writes no
// log line and leaves the host's old bytes in place.
TEST_F(SingleReadCard, CrMarkedDownIsRefusedSilently) {
    area.commState[fmsCr] = 0;
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultRefused);
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_TRUE(CapturedLog().empty());
    EXPECT_EQ(value[2], untouched);
}

// A failed Open ends the bring-up at once: no further card call follows and no request is put.
TEST_F(SingleReadCard, BoardBroughtUpFirstAndFailureIsAnError) {
    area.boardReady = 0;
    Card().Script(CardFn::Open, {-3});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultError);
    EXPECT_EQ(Card().Sequence(), std::vector<CardFn>{CardFn::Open});
    EXPECT_EQ(Card().Count(CardFn::Put), 0);
    EXPECT_EQ(value[2], untouched);
}

// After a successful bring-up boardReady is set and the same call goes on to read, so the host
// need not call again.
TEST_F(SingleReadCard, BoardBroughtUpBeforeTheRead) {
    area.boardReady = 0;
    SetGate(fmsCr, memtypeUnsigned8, 0x000A0005, -1, 1);
    ReplyWith({0x42});
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    EXPECT_EQ(Card().Sequence().front(), CardFn::Open);
    EXPECT_EQ(HostWord(1), 0x42);
}

// The count is copied into byte 5 of the request and stays 3 in the gate after the read. A write
// behaves differently and leaves 1 there.
TEST_F(SingleReadCard, CountGoesToTheRequestAsTheHostGaveIt) {
    SetGate(fdlCr, memtypeUnsigned8, 0x000A0005, -1, 3);
    ReplyWith({0x42});
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(gate.count, 3);
    EXPECT_EQ(Card().Requests()[0].data[5], 3);
}

// Every attempt puts a new request, and each failure logs two lines, numbered from 0, followed by
// a 50 ms pause. The pause follows the tenth failure too, which makes ten pauses and 500 ms in
// all. Nothing is stored before an exchange succeeds, so all four host bytes keep their fill.
TEST_F(SingleReadCard, TenFailuresAreNumberedPausedAndLeaveTheBufferAlone) {
    Card().Script(CardFn::Get, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultError);

    const std::string get = "RARUR> DevGetMsg failed in send request rc=-1";
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
                                   get, "RarUR> Fail to send req retry 0", get, "RarUR> Fail to send req retry 1",
                                   get, "RarUR> Fail to send req retry 2", get, "RarUR> Fail to send req retry 3",
                                   get, "RarUR> Fail to send req retry 4", get, "RarUR> Fail to send req retry 5",
                                   get, "RarUR> Fail to send req retry 6", get, "RarUR> Fail to send req retry 7",
                                   get, "RarUR> Fail to send req retry 8", get, "RarUR> Fail to send req retry 9",
                               }));
    for (const LogLine& line : CapturedLog()) EXPECT_EQ(line.level, 32);
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>(10, 50)));
    EXPECT_EQ(Card().Count(CardFn::Put), 10);
    EXPECT_EQ(HostBytes(4), (Bytes(4, untouched)));
}

TEST_F(SingleReadCard, TheLastFailedResultIsReturned) {
    // Nine exchanges fail outright, the tenth is refused by the card while it initializes.
    Card().Script(CardFn::Get, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0});
    // The tenth Get succeeds, so this reply is delivered, but its f field carries the initializing
    // code. The attempt still counts as failed and is logged as retry 9; the call then returns
    // that attempt's refusal, not the error of the nine before it.
    ScriptedReply initializing;
    initializing.message.f = ALI_CNT_INITIALIZING;
    Card().replies.push_back(initializing);
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultRefused);
    EXPECT_EQ(CapturedTexts().back(), "RarUR> Fail to send req retry 9");
    EXPECT_EQ(HostBytes(4), (Bytes(4, untouched)));
}

// Two failures give two pauses and four log lines, and the success adds neither. The reply 12 34
// is stored unswapped, so little-endian word 1 reads 0x3412.
TEST_F(SingleReadCard, SuccessOnTheThirdAttemptStoresTheValue) {
    Card().Script(CardFn::Get, {-1, -1, 0});
    ReplyWith({0x12, 0x34});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(HostWord(1), 0x3412);
    EXPECT_EQ(HostWord(0), 0);
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>{50, 50}));
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
                                   "RARUR> DevGetMsg failed in send request rc=-1",
                                   "RarUR> Fail to send req retry 0",
                                   "RARUR> DevGetMsg failed in send request rc=-1",
                                   "RarUR> Fail to send req retry 1",
                               }));
}

}  // namespace
