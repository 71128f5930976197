// BlockWrite: every memtype's slots into the request, bit blocks, the refusals, one request.
#include "exchange/block.h"
#include "tests/support/exchange_fixture.h"

namespace {

// Fills the host's buffer, calls BlockWrite and compares the value bytes of the request that
// reached the card double. The table cases share one parameterised test, which dirties the request
// area first so that leftovers show. The other tests cover the refusals, the bring-up, and the
// rule that a failed write is not repeated.
struct BlockWriteCase {
    const char* name;
    int32_t memtype;
    int32_t bit;
    int32_t count;
    Settings settings;
    int32_t cr;
    Bytes host;
    Bytes sent;   // every value byte of the request
};
void PrintTo(const BlockWriteCase& c, std::ostream* os) { *os << c.name; }

// Takes its own copy and extends it with zeros up to size.
Bytes Padded(Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
}

// Plain 8-bit blocks take one host byte per element. Bit blocks count bits but read 16-bit slots:
// 16 bits of an 8-bit type use the low bytes of two slots, so A5 77 3C 99 sends A5 3C. The packed
// bytes come first and zeros fill the rest, as the request keeps its length of count times element
// size: 16 bits of a 16-bit type give 2 packed bytes in 32. The start bit moves nothing; bit 5
// packs like bit 0.
const BlockWriteCase blockWriteCases[] = {
    {"BooleansSendOne", memtypeBoolean, -1, 2, {}, fmsCr, {0x00, 0x07}, {0x00, 0x01}},
    {"Unsigned8Copied", memtypeUnsigned8, -1, 3, {.swap = true}, fmsCr, {0x80, 0x01, 0xFF}, {0x80, 0x01, 0xFF}},
    {"Signed16Swapped", memtypeSigned16, -1, 2, {.swap = true}, fmsCr, {0x34, 0x12, 0x78, 0x56},
     {0x12, 0x34, 0x56, 0x78}},
    {"Unsigned16AsHeld", memtypeUnsigned16, -1, 2, {}, fmsCr, {0x34, 0x12, 0x78, 0x56}, {0x34, 0x12, 0x78, 0x56}},
    {"ThreeThirtyTwoSwapped", memtypeSigned32, -1, 3, {.swap = true}, fmsCr,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}},
    {"ThreeThirtyTwoAsHeld", memtypeUnsigned32, -1, 3, {}, fmsCr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"FloatSiemensSwappedOnFdl", memtypeFloat, -1, 2, {.swap = true, .siemens = true}, fdlCr,
     {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC8, 0x42}, {0x01, 0x40, 0x00, 0x00, 0x07, 0x64, 0x00, 0x00}},
    {"FloatAsHeld", memtypeFloat, -1, 1, {}, fdlCr, {0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x80, 0x3F}},
    {"EightBitBitBlock", memtypeUnsigned8, 0, 8, {}, fmsCr, {0xA5, 0x77}, Padded({0xA5}, 8)},
    {"EightBitBitBlockOfTwoBytes", memtypeSigned8, 0, 16, {}, fmsCr, {0xA5, 0x77, 0x3C, 0x99},
     Padded({0xA5, 0x3C}, 16)},
    {"SixteenBitBitBlockSwapped", memtypeUnsigned16, 0, 16, {.swap = true}, fmsCr, {0x34, 0x12},
     Padded({0x12, 0x34}, 32)},
    {"SixteenBitBitBlock", memtypeSigned16, 0, 16, {}, fmsCr, {0x34, 0x12}, Padded({0x34, 0x12}, 32)},
    {"SixteenBitBitBlockOfTwoWords", memtypeSigned16, 5, 32, {.swap = true}, fmsCr, {0x34, 0x12, 0xCD, 0xAB},
     Padded({0x12, 0x34, 0xAB, 0xCD}, 64)},
    // Booleans are not packed, bit number or not.
    {"BooleansWithBitNumber", memtypeBoolean, 0, 2, {}, fmsCr, {0x09, 0x00}, {0x01, 0x00}},
};

class BlockWriteLayout : public ExchangeTest, public ::testing::WithParamInterface<BlockWriteCase> {};

TEST_P(BlockWriteLayout, PlacesEveryElementIntoTheRequest) {
    const BlockWriteCase& c = GetParam();
    Apply(c.settings, c.cr);
    // For a bit block, count is the number of bits, and bit is a number from 0 up; -1 marks a gate
    // without one.
    SetGate(c.cr, c.memtype, 0x000A0001, c.bit, c.count);
    SetHostBytes(c.host);
    // What an earlier exchange left in the request must not go out with this one.
    std::memset(area.request.data, 0x5A, sizeof area.request.data);

    EXPECT_EQ(BlockWrite(&call), resultDone);
    ASSERT_EQ(Card().Requests().size(), 1u);
    const CifMessage sent = Card().Requests()[0];
    EXPECT_EQ(sent.data[7], cifServiceWrite);
    // The element count goes out unchanged for bit blocks too, although far fewer bytes carry
    // data.
    EXPECT_EQ(sent.data[5], c.count);
    // Compares every value byte, so a 0x5A left in the padding of a bit block fails the case.
    EXPECT_EQ(SentValues(sent), c.sent);
    // Swapping and float conversion must work on the request and leave the host's own values as
    // they were.
    EXPECT_EQ(HostBytes(c.host.size()), c.host);
    EXPECT_TRUE(CapturedLog().empty());
}

// Each case runs as a test of its own under its name, which therefore may not repeat.
INSTANTIATE_TEST_SUITE_P(Memtypes, BlockWriteLayout, ::testing::ValuesIn(blockWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BlockWrite_ = ExchangeTest;

TEST_F(BlockWrite_, BitBlockSizeMustFillWholeBytesOrWords) {
    // 12 bits do not fill a 16-bit word, so the block is refused with a message.
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0001, 0, 12);
    EXPECT_EQ(BlockWrite(&call), resultRefused);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR> Bit BW wrong Block size = 12"}}));

    ClearLog();
    // 12 is no multiple of 8 either, but for 8-bit types the refusal is silent.
    SetGate(fmsCr, memtypeUnsigned8, 0x000A0001, 0, 12);
    EXPECT_EQ(BlockWrite(&call), resultRefused);
    EXPECT_TRUE(CapturedLog().empty());
    // The card is not reset in between, so this holds for both refusals.
    EXPECT_TRUE(Card().calls.empty());
}

TEST_F(BlockWrite_, StringRefusedBeforeAnyOtherCheck) {
    // Board not ready, CR down and a count of 0 would each stop the call on their own. The string
    // message alone in the log proves that the memtype is looked at first.
    area.boardReady = 0;
    area.commState[fmsCr] = 0;
    SetGate(fmsCr, memtypeString, 0x00140500, -1, 0);
    EXPECT_EQ(BlockWrite(&call), resultRefused);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR> BlockWrite() not allowed for string gates"}}));
    EXPECT_TRUE(Card().calls.empty());
}

TEST_F(BlockWrite_, OneRequestAndNoRetry) {
    // The Put succeeds and fetching the reply fails. BlockRead would pause and try again here;
    // BlockWrite gives up after the one request.
    Card().Script(CardFn::Get, {-1});
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0001, -1, 2);
    EXPECT_EQ(BlockWrite(&call), resultError);
    EXPECT_EQ(Card().Count(CardFn::Put), 1);
    EXPECT_TRUE(DriverSleepsMs().empty());
}

TEST_F(BlockWrite_, CrMarkedDownIsRefusedSilently) {
    area.commState[fdlCr] = 0;
    SetGate(fdlCr, memtypeUnsigned16, 0x000A0001, -1, 2);
    // Same rule as for reading: an entry of 0 refuses the call without a log line or a card
    // access.
    EXPECT_EQ(BlockWrite(&call), resultRefused);
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(BlockWrite_, BoardBroughtUpFirst) {
    area.boardReady = 0;
    SetGate(fdlCr, memtypeUnsigned8, 0x000A0001, -1, 1);
    SetHostBytes({0x42});
    EXPECT_EQ(BlockWrite(&call), resultDone);
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    // Open has to come before the write request, which still goes out within the same call.
    EXPECT_EQ(Card().Sequence().front(), CardFn::Open);
    EXPECT_EQ(SentValues(Card().lastPut), Bytes{0x42});
}

}  // namespace
