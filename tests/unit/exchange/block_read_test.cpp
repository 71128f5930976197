// BlockRead: every memtype's slots, the Philips overlap, swapping and conversion, retries.
#include "exchange/block.h"
#include "tests/support/exchange_fixture.h"

namespace {

// Feeds BlockRead a scripted reply and compares the bytes it leaves in the host's buffer. The
// table cases run through one parameterised test: settings and gate are applied, the reply is
// queued, and then the buffer, the bytes past it and the single request are checked. The remaining
// tests cover the largest block, strings, refusals, and the retry loop with its pauses and log
// lines.
struct BlockReadCase {
    const char* name;
    int32_t memtype;
    int32_t count;
    Settings settings;
    int32_t cr;
    Bytes reply;
    Bytes expected;   // the host's slots, little-endian
};
// Lets the test framework print a failing case by its name.
void PrintTo(const BlockReadCase& c, std::ostream* os) { *os << c.name; }

// The 8-bit types and Booleans widen to 16-bit slots: Signed8 0x80 becomes 80 FF, Unsigned8 0x80
// becomes 80 00. With Philips set, 32-bit integers start 2 bytes apart in the reply, so 1 2 3 4 5
// 6 yields 1 2 3 4 and 3 4 5 6. The Siemens float 01 40 00 00 has exponent 1 and mantissa 0.5,
// hence 1.0, which is 3F800000 and lies in the buffer as 00 00 80 3F.
const BlockReadCase blockReadCases[] = {
    {"Booleans", memtypeBoolean, 3, {}, fmsCr, {0x00, 0x05, 0xFF}, {0, 0, 1, 0, 1, 0}},
    {"Signed8SignExtends", memtypeSigned8, 2, {}, fmsCr, {0x7F, 0x80}, {0x7F, 0x00, 0x80, 0xFF}},
    {"Unsigned8ZeroExtends", memtypeUnsigned8, 2, {}, fmsCr, {0x7F, 0x80}, {0x7F, 0x00, 0x80, 0x00}},
    {"Sixteen16Swapped", memtypeSigned16, 2, {.swap = true}, fmsCr, {0x12, 0x34, 0x56, 0x78},
     {0x34, 0x12, 0x78, 0x56}},
    {"Unsigned16AsReceived", memtypeUnsigned16, 2, {}, fmsCr, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    {"PhilipsThirtyTwoOverlap", memtypeSigned32, 2, {.philips = true}, fmsCr, {1, 2, 3, 4, 5, 6},
     {1, 2, 3, 4, 3, 4, 5, 6}},
    {"PhilipsThirtyTwoOverlapSwapped", memtypeUnsigned32, 2, {.swap = true, .philips = true}, fmsCr,
     {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 6, 5, 4, 3}},
    {"ThirtyTwoFourBytesEach", memtypeUnsigned32, 2, {}, fmsCr, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"ThirtyTwoSwapped", memtypeSigned32, 2, {.swap = true}, fmsCr, {1, 2, 3, 4, 5, 6, 7, 8},
     {4, 3, 2, 1, 8, 7, 6, 5}},
    {"FloatSiemensSwappedOnFdl", memtypeFloat, 2, {.swap = true, .siemens = true}, fdlCr,
     {0x01, 0x40, 0x00, 0x00, 0x07, 0x64, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC8, 0x42}},
    {"FloatSwappedWithoutConversion", memtypeFloat, 1, {.swap = true}, fdlCr, {0x3F, 0x80, 0x00, 0x00},
     {0x00, 0x00, 0x80, 0x3F}},
    // Philips stride applies to 32-bit integers only.
    {"PhilipsFloatFourBytesEach", memtypeFloat, 2, {.philips = true}, fmsCr, {1, 2, 3, 4, 5, 6, 7, 8},
     {1, 2, 3, 4, 5, 6, 7, 8}},
};

class BlockReadLayout : public ExchangeTest, public ::testing::WithParamInterface<BlockReadCase> {};

TEST_P(BlockReadLayout, FillsOneSlotPerElement) {
    const BlockReadCase& c = GetParam();
    Apply(c.settings, c.cr);
    SetGate(c.cr, c.memtype, 0x000A0001, -1, c.count);
    ReplyWith(c.reply);

    EXPECT_EQ(BlockRead(&call), resultDone);
    EXPECT_EQ(HostBytes(c.expected.size()), c.expected);
    // The byte just past the expected ones still has the fill value, so no slot too many was
    // written. Three Booleans, for example, fill 6 bytes and leave value[6] alone.
    EXPECT_EQ(value[c.expected.size()], untouched);
    ASSERT_EQ(Card().Requests().size(), 1u);
    EXPECT_EQ(Card().Requests()[0].data[7], cifServiceRead);
    // One request fetches the whole block; data[5] counts elements, not bytes.
    EXPECT_EQ(Card().Requests()[0].data[5], c.count);
    EXPECT_TRUE(CapturedLog().empty());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Memtypes, BlockReadLayout, ::testing::ValuesIn(blockReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BlockRead_ = ExchangeTest;

TEST_F(BlockRead_, LargestBlockReadsItsLastElement) {
    // 118 elements of 2 bytes fill the 236 value bytes of one request exactly.
    SetGate(fdlCr, memtypeUnsigned16, 0x000A0001, -1, 118);
    Bytes reply(236, 0);
    // Only the last element, bytes 234 and 235, is not zero. Without swapping, CD AB is read low
    // byte first as 0xABCD.
    reply[234] = 0xCD;
    reply[235] = 0xAB;
    ReplyWith(reply);
    EXPECT_EQ(BlockRead(&call), resultDone);
    EXPECT_EQ(HostWord(117), 0xABCD);
    EXPECT_EQ(value[236], untouched);
}

TEST_F(BlockRead_, StringBlockStoresNothing) {
    SetGate(fmsCr, memtypeString, 0x00140000, -1, 4);
    // A string block still reports success, so the result alone does not tell the host that its
    // buffer was filled.
    EXPECT_EQ(BlockRead(&call), resultDone);
    EXPECT_EQ(HostBytes(8), Bytes(8, untouched));
}

TEST_F(BlockRead_, CrMarkedDownIsRefusedSilently) {
    area.commState[fmsCr] = 0;
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0001, -1, 4);
    // An entry of 0 for the CR ends the call before any card access, with no log line to explain
    // the result.
    EXPECT_EQ(BlockRead(&call), resultRefused);
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(BlockRead_, BoardFailureIsAnError) {
    area.boardReady = 0;
    Card().Script(CardFn::Open, {-3});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0001, -1, 4);
    EXPECT_EQ(BlockRead(&call), resultError);
    // The bring-up fails in Open, so no read request may follow.
    EXPECT_EQ(Card().Count(CardFn::Put), 0);
}

TEST_F(BlockRead_, TenFailuresAreNumberedPausedAndLeaveTheBufferAlone) {
    // Ten failures use up every attempt; one success among them would end the loop early.
    Card().Script(CardFn::Put, {-4, -4, -4, -4, -4, -4, -4, -4, -4, -4});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0001, -1, 4);
    EXPECT_EQ(BlockRead(&call), resultError);
    const std::string put = "RARUR> DevPutMsg in send request failed rc = -4";
    const std::string fields = "RARUR> CR=3  Index=10  SubIndex=0 Type=6 Service=130";
    std::vector<std::string> expected;
    for (const char* retry :
         {"RarUR> Fail to send req retry 0", "RarUR> Fail to send req retry 1", "RarUR> Fail to send req retry 2",
          "RarUR> Fail to send req retry 3", "RarUR> Fail to send req retry 4", "RarUR> Fail to send req retry 5",
          "RarUR> Fail to send req retry 6", "RarUR> Fail to send req retry 7", "RarUR> Fail to send req retry 8",
          "RarUR> Fail to send req retry 9"}) {
        // Each failed attempt logs three lines in this order: the cause, the fields of the
        // request, and the attempt number counted from 0.
        expected.insert(expected.end(), {put, fields, retry});
    }
    EXPECT_EQ(CapturedTexts(), expected);
    // The pause of 50 ms follows each failure, the tenth included, so a read that fails this way
    // sleeps 500 ms in all.
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>(10, 50)));
    EXPECT_EQ(HostBytes(8), Bytes(8, untouched));
}

TEST_F(BlockRead_, SuccessOnTheThirdAttemptStoresTheBlock) {
    // A failure to fetch the reply is retried just like a failed Put. Two failures mean two
    // pauses, and nothing is slept after the success.
    Card().Script(CardFn::Get, {-1, -1, 0});
    ReplyWith({0x7F, 0x80});
    SetGate(fmsCr, memtypeSigned8, 0x000A0001, -1, 2);
    EXPECT_EQ(BlockRead(&call), resultDone);
    EXPECT_EQ(HostBytes(4), (Bytes{0x7F, 0x00, 0x80, 0xFF}));
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>{50, 50}));
}

}  // namespace
