// SingleWrite: the value bytes sent for every memtype, bit gates by read-modify-write,
// the control gates, count after the write.
#include "exchange/single.h"
#include "tests/support/exchange_fixture.h"

namespace {

// Checks what SingleWrite sends to the card and what it leaves in the gate, the host's buffer and
// the shared area. A plain write takes the host's bytes, converts them to the station's layout and
// makes one exchange. A gate with a bit number first goes through a read, changes that bit in the
// value received and then writes it, so the tests look at both requests in order. Control gates
// work on area.commState or do nothing, without touching the card, and one test reads through a
// second gate to show that the changed entry takes effect.
struct WriteCase {
    const char* name;
    int32_t memtype;
    Settings settings;
    int32_t cr;
    Bytes host;   // the host's four bytes
    Bytes sent;   // value bytes of the write request
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// An 8-bit value is taken from byte 2 alone: host bytes 11 22 80 12 send 80. 16-bit values use
// bytes 2 and 3, so 34 12 goes out as 12 34 with swap and unchanged without it. 32-bit values and
// floats use all four bytes. Any nonzero boolean is sent as FF, not as the host's own number. The
// siemens float conversion is independent of swap: the same 1.0 goes out as 01 40 00 00 with swap
// and 00 00 40 01 without.
const WriteCase writeCases[] = {
    {"BooleanNonzeroSendsFF", memtypeBoolean, {}, fmsCr, {0, 0, 5, 0}, {0xFF}},
    {"BooleanZeroSends00", memtypeBoolean, {}, fmsCr, {0, 0, 0, 0}, {0x00}},
    {"Unsigned8TakesLowByteOfWord1", memtypeUnsigned8, {}, fmsCr, {0x11, 0x22, 0x80, 0x12}, {0x80}},
    {"Signed8TakesLowByteOfWord1", memtypeSigned8, {.swap = true}, fmsCr, {0, 0, 0x80, 0xFF}, {0x80}},
    {"Signed16Swapped", memtypeSigned16, {.swap = true}, fmsCr, {0, 0, 0x34, 0x12}, {0x12, 0x34}},
    {"Unsigned16AsHeld", memtypeUnsigned16, {}, fmsCr, {0, 0, 0x34, 0x12}, {0x34, 0x12}},
    {"Signed32Swapped", memtypeSigned32, {.swap = true}, fmsCr, {0x12, 0x34, 0x56, 0x78},
     {0x78, 0x56, 0x34, 0x12}},
    {"Unsigned32AsHeld", memtypeUnsigned32, {}, fmsCr, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {"FloatSiemensSwappedOnFdl", memtypeFloat, {.swap = true, .siemens = true}, fdlCr, {0x00, 0x00, 0x80, 0x3F},
     {0x01, 0x40, 0x00, 0x00}},
    {"FloatSiemensWithoutSwap", memtypeFloat, {.siemens = true}, fdlCr, {0x00, 0x00, 0x80, 0x3F},
     {0x00, 0x00, 0x40, 0x01}},
    {"FloatSwappedWithoutConversion", memtypeFloat, {.swap = true}, fdlCr, {0x00, 0x00, 0x80, 0x3F},
     {0x3F, 0x80, 0x00, 0x00}},
    {"FloatAsHeld", memtypeFloat, {}, fmsCr, {0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x80, 0x3F}},
};

class SingleWriteLayout : public ExchangeTest, public ::testing::WithParamInterface<WriteCase> {};

// The expected bytes start after the request header. The host's buffer is compared again after the
// call because conversion and swapping must not be done in place.
TEST_P(SingleWriteLayout, SendsTheValueInTheStationLayout) {
    const WriteCase& c = GetParam();
    Apply(c.settings, c.cr);
    SetGate(c.cr, c.memtype, 0x000A0005, -1, 1);
    SetHostBytes(c.host);

    EXPECT_EQ(SingleWrite(&call), resultDone);
    ASSERT_EQ(Card().Requests().size(), 1u);
    const CifMessage sent = Card().Requests()[0];
    EXPECT_EQ(sent.data[7], cifServiceWrite);
    EXPECT_EQ(SentValues(sent), c.sent);
    EXPECT_EQ(HostBytes(4), c.host);
    EXPECT_TRUE(CapturedLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Memtypes, SingleWriteLayout, ::testing::ValuesIn(writeCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SingleWrite_ = ExchangeTest;

// The first zero ends the text, and the rest of the five bytes is filled with zeros, so the X and
// Y left behind it in the host's buffer never reach the station.
TEST_F(SingleWrite_, StringIsPaddedWithZerosToItsLength) {
    SetGate(fmsCr, memtypeString, 0x00140500, -1, 1);
    SetHostBytes({'A', 'B', 0, 'X', 'Y', 'Z'});
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_EQ(SentValues(Card().lastPut), (Bytes{'A', 'B', 0, 0, 0}));
}

TEST_F(SingleWrite_, StringFillingItsLengthGoesWithoutItsZero) {
    SetGate(fmsCr, memtypeString, 0x00140500, -1, 1);
    const char text[] = "HELLOWORLD";
    // sizeof includes the terminator, so eleven bytes are copied. The gate's length of 5 decides
    // what is sent, with no zero appended when the text fills it.
    std::memcpy(value.data(), text, sizeof text);
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_EQ(SentValues(Card().lastPut), (Bytes{'H', 'E', 'L', 'L', 'O'}));
}

// The host's string buffer is only length + 1 bytes; under the address sanitizer a touch
// beyond it fails the test.
TEST_F(SingleWrite_, ShortStringBufferIsAllThatIsTouched) {
    std::vector<uint8_t> one = {'Z', 0};
    SetGate(fmsCr, memtypeString, 0x00140100, -1, 1);
    // The gate is pointed at a vector of exactly length + 1 bytes, since the fixture's larger
    // buffer would hide an access past the string.
    gate.value = one.data();
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_EQ(SentValues(Card().lastPut), Bytes{'Z'});

    std::vector<uint8_t> empty = {0};
    SetGate(fmsCr, memtypeString, 0x00140000, -1, 1);
    gate.value = empty.data();
    EXPECT_EQ(SingleWrite(&call), resultDone);
    // Length 0 leaves no value bytes: the message stops after its eight header bytes and carries
    // the read service, and the call still returns resultDone.
    EXPECT_EQ(Card().lastPut.length, 8);
    EXPECT_EQ(Card().lastPut.data[7], cifServiceRead);

    // The same two-byte buffer now serves a read. A longer reply is cut to one character, and the
    // terminator takes the last byte.
    ReplyWith({'H', 'I'});
    SetGate(fmsCr, memtypeString, 0x00140100, -1, 1);
    gate.value = one.data();
    EXPECT_EQ(SingleRead(&call), resultDone);
    EXPECT_EQ(one, (std::vector<uint8_t>{'H', 0}));
}

// The request carries the host's count of 4, but the gate's count is 1 afterwards, even when the
// exchange fails. Unlike a read, a failed write is put once, with no pause and no numbered retry
// line.
TEST_F(SingleWrite_, CountIsOneAfterTheWriteAndThereIsNoRetry) {
    SetGate(fdlCr, memtypeUnsigned16, 0x000A0005, -1, 4);
    Card().Script(CardFn::Get, {-1});
    EXPECT_EQ(SingleWrite(&call), resultError);
    EXPECT_EQ(gate.count, 1);
    EXPECT_EQ(Card().lastPut.data[5], 4);
    EXPECT_EQ(Card().Count(CardFn::Put), 1);
    EXPECT_TRUE(DriverSleepsMs().empty());
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{"RARUR> DevGetMsg failed in send request rc=-1"});
}

TEST_F(SingleWrite_, CrMarkedDownIsRefusedSilently) {
    area.commState[fmsCr] = 0;
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleWrite(&call), resultRefused);
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_TRUE(CapturedLog().empty());
}

struct BitCase {
    const char* name;
    int32_t memtype;
    int32_t bit;
    bool swap;
    Bytes station;    // the read's reply bytes
    uint16_t host;    // word 1 the host writes
    Bytes sent;
};
void PrintTo(const BitCase& c, std::ostream* os) { *os << c.name; }

// The bit is changed in the value as the host would see it, then converted back. Swapped 00 F0 is
// 0x00F0; setting bit 0 gives 0x00F1, sent as 00 F1. Unswapped F0 00 is also 0x00F0; setting bit 9
// gives 0x02F0, sent as F0 02. That row's host word is 0x0100, whose low byte is zero, so the
// whole word must be tested for nonzero. Clearing bit 4 of 0x00F0 leaves 0x00E0.
const BitCase bitCases[] = {
    {"SetBit0Of16BitSwapped", memtypeUnsigned16, 0, true, {0x00, 0xF0}, 1, {0x00, 0xF1}},
    {"SetBit0Of16Bit", memtypeSigned16, 0, false, {0xF0, 0x00}, 1, {0xF1, 0x00}},
    {"AnyNonzeroSets", memtypeSigned16, 9, false, {0xF0, 0x00}, 0x0100, {0xF0, 0x02}},
    {"ClearBit4Of16Bit", memtypeUnsigned16, 4, false, {0xF0, 0x00}, 0, {0xE0, 0x00}},
    {"SetBit7Of8Bit", memtypeUnsigned8, 7, false, {0x0F}, 1, {0x8F}},
    {"ClearBit0OfSigned8", memtypeSigned8, 0, false, {0x81}, 0, {0x80}},
    // A boolean carrying a bit number sends the host's value, never the state read back.
    {"BooleanWithBitSendsHostTrue", memtypeBoolean, 2, false, {0x00}, 1, {0xFF}},
    {"BooleanWithBitSendsHostFalse", memtypeBoolean, 2, false, {0xFF}, 0, {0x00}},
};

class SingleWriteBit : public ExchangeTest, public ::testing::WithParamInterface<BitCase> {};

// The read must come first, or the neighbouring bits of the station's value would be lost.
// Afterwards the host's word and the gate's bit number must be as the host gave them, although a
// read with this gate would store into the same buffer.
TEST_P(SingleWriteBit, ReadsTheStationValueChangesOneBitAndRestoresTheHostValue) {
    const BitCase& c = GetParam();
    Apply({.swap = c.swap}, fmsCr);
    SetGate(fmsCr, c.memtype, 0x000A0005, c.bit, 1);
    SetHostWord(0, 0);
    SetHostWord(1, c.host);
    ReplyWith(c.station);

    EXPECT_EQ(SingleWrite(&call), resultDone);
    std::vector<CifMessage> requests = Card().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].data[7], cifServiceRead);
    EXPECT_EQ(requests[1].data[7], cifServiceWrite);
    EXPECT_EQ(SentValues(requests[1]), c.sent);
    EXPECT_EQ(gate.bit, c.bit);
    EXPECT_EQ(HostWord(0), 0);
    EXPECT_EQ(HostWord(1), c.host);
}

INSTANTIATE_TEST_SUITE_P(Bits, SingleWriteBit, ::testing::ValuesIn(bitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the station's value no write can be built, so the ten requests are the read's own
// attempts. The call ends before the step that sets the count to 1, so the gate keeps 6, and the
// host's word is still the one it asked to write.
TEST_F(SingleWrite_, BitGateWhoseReadFailsWritesNothing) {
    Card().Script(CardFn::Get, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, 3, 6);
    SetHostWord(0, 0);
    SetHostWord(1, 1);
    EXPECT_EQ(SingleWrite(&call), resultError);
    EXPECT_EQ(Card().Count(CardFn::Put), 10);
    for (const CifMessage& m : Card().Requests()) EXPECT_EQ(m.data[7], cifServiceRead);
    EXPECT_EQ(gate.bit, 3);
    EXPECT_EQ(gate.count, 6);
    EXPECT_EQ(HostWord(1), 1);
    EXPECT_EQ(CapturedTexts().back(), "RarUR> Fail to send req retry 9");
}

TEST_F(SingleWrite_, CommStateGateSetsTheEntryAndGatesFollowIt) {
    SetGate(controlGateCr, memtypeCommState, fmsCr, -1, 1);
    SetHostWord(1, 0);
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_EQ(area.commState[fmsCr], 0);

    // SetGate reuses the one gate record, so the control gate is saved here and put back later to
    // mark the cr up again.
    GateRecord::ExchangeView control = gate;
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultRefused);
    EXPECT_TRUE(Card().calls.empty());

    gate = control;
    SetHostWord(1, 1);
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_EQ(area.commState[fmsCr], 1);
}

// 0x100 has a zero low byte and 0xFFFF would be -1 as a signed number, so the limit must hold for
// the full unsigned word. A refused value leaves the entry at 1 and logs nothing.
TEST_F(SingleWrite_, CommStateGateRefusesValuesAboveOne) {
    SetGate(controlGateCr, memtypeCommState, fmsCr, -1, 1);
    for (uint16_t v : {2, 0x100, 0xFFFF}) {
        SetHostWord(1, v);
        EXPECT_EQ(SingleWrite(&call), resultRefused) << v;
        EXPECT_EQ(area.commState[fmsCr], 1) << v;
    }
    EXPECT_TRUE(CapturedLog().empty());
}

// Writing to this gate does not trigger the check that reading it does: no task state is fetched,
// and the host's buffer keeps its fill.
TEST_F(SingleWrite_, AutoCheckGateDoesNothing) {
    area.boardReady = 0;
    SetGate(controlGateCr, memtypeAutoCheck, 1, -1, 1);
    EXPECT_EQ(SingleWrite(&call), resultDone);
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_EQ(HostBytes(4), (Bytes(4, untouched)));
}

}  // namespace
