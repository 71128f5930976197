// Reads, writes, block reads, name lookups, aborts and the token ring on a private card.
#include <ostream>
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// The first eight data bytes repeat the request, with the index low byte first, and the value
// follows. The length counts both: 8 + 2 = 10. The value 0x1234 itself comes most significant byte
// first.
TEST_F(SimCard, ReadAnswersTheValueFromDataByte8AndEchoesTheRequest) {
    CifMessage reply = Answer(Read(fmsCr, 100, 0, 1, typeUint16, 42));
    EXPECT_EQ(reply.f, 0);
    EXPECT_EQ(reply.number, 42);
    EXPECT_EQ(reply.command, cifCommandRequest);
    EXPECT_EQ(reply.receiver, 16);
    EXPECT_EQ(reply.sender, 1);
    EXPECT_EQ(reply.length, 10);
    EXPECT_EQ(Bytes(reply.data, reply.data + 8), Bytes({fmsCr, 0, 100, 0, 0, 1, typeUint16, cifServiceRead}));
    EXPECT_EQ(Values(reply), Bytes({0x12, 0x34}));
}

// The stored value is checked in two ways, through the control function and through a read on the
// bus, so a mistake in the byte order of either one shows.
TEST_F(SimCard, WriteStoresTheValueAndALaterReadReturnsIt) {
    CifMessage reply = Answer(Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {0xBE, 0xEF}, 3));
    EXPECT_EQ(reply.f, 0);
    EXPECT_EQ(reply.number, 3);
    EXPECT_EQ(GetInteger(card, fmsCr, 100), 0xBEEF);
    EXPECT_EQ(Values(Answer(Read(fmsCr, 100, 0, 1, typeUint16))), Bytes({0xBE, 0xEF}));
}

// The object is eight bytes long and "abc" is filled up with zeros. Writing two bytes must zero
// the other six; otherwise the old third letter would remain and give "xyc".
TEST_F(SimCard, StringsAreReadWholeAndAShorterWriteClearsTheRest) {
    EXPECT_EQ(Values(Answer(Read(fmsCr, 103, 0, 1, typeString))), Bytes({'a', 'b', 'c', 0, 0, 0, 0, 0}));
    Answer(Request(fmsCr, 103, 0, 1, typeString, cifServiceWrite, {'x', 'y'}));
    EXPECT_EQ(GetString(card, fmsCr, 103), "xy");
}

// A read request and the value bytes it must bring; count is in elements of the requested type,
// not in bytes.
struct BlockCase {
    const char* what;
    uint8_t cr;
    uint16_t index;
    uint8_t subindex;
    uint8_t count;
    uint8_t type;
    Bytes values;
};
// Test names and failure messages show the case by what it is, not as raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }

class BlockRead : public SimCard, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockRead, AnswersTheElementsTheRequestNames) {
    const BlockCase& c = GetParam();
    CifMessage reply = Answer(Read(c.cr, c.index, c.subindex, c.count, c.type));
    EXPECT_EQ(reply.f, 0) << c.what;
    EXPECT_EQ(Values(reply), c.values) << c.what;
}

// The FMS array holds 1, 2, 3 and -4. Subindex 0 starts at the first element, and a higher
// subindex names the element itself, counted from 1. For FDL the subindex is not scaled by the
// element size: 16-bit elements from offset 2 begin at byte 2 (0xA2), not at byte 4. The Philips
// block may be read in another width than its own, and the bytes keep their order.
INSTANTIATE_TEST_SUITE_P(
    FmsAndFdl, BlockRead,
    ::testing::Values(
        BlockCase{"FMS subindex 0: the whole array from element 1", fmsCr, 101, 0, 4, typeInt16, {0, 1, 0, 2, 0, 3, 0xFF, 0xFC}},
        BlockCase{"FMS subindex 0, fewer elements", fmsCr, 101, 0, 2, typeInt16, {0, 1, 0, 2}},
        BlockCase{"FMS subindex 2: from the second element", fmsCr, 101, 2, 2, typeInt16, {0, 2, 0, 3}},
        BlockCase{"FMS single element by subindex", fmsCr, 101, 4, 1, typeInt16, {0xFF, 0xFC}},
        BlockCase{"FDL: the subindex is a byte offset", fdlCr, 10, 5, 3, typeUint8, {0xA5, 0xA6, 0xA7}},
        BlockCase{"FDL: 16-bit elements from offset 2", fdlCr, 10, 2, 2, typeUint16, {0xA2, 0xA3, 0xA4, 0xA5}},
        BlockCase{"Philips: 8-bit view of the group's word block", philipsCr, 27, 0, 3, typeUint8, {0, 1, 2}},
        BlockCase{"Philips: 32-bit view", philipsCr, 27, 0, 2, typeInt32, {0, 1, 2, 3, 4, 5, 6, 7}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// 64 elements of 2 bytes. Each byte holds its own offset, so the last one must be 127, which shows
// that the block isn't cut short or shifted.
TEST_F(SimCard, PhilipsWordBlockIs128Bytes) {
    CifMessage reply = Answer(Read(philipsCr, 27, 0, 64, typeUint16));
    ASSERT_EQ(reply.f, 0);
    ASSERT_EQ(reply.length, 8 + 128);
    EXPECT_EQ(reply.data[8 + 127], 127);
}

// A request that can't be served and the negative reply expected for it; the reply must still
// carry the request's number so that the caller can match the two.
struct RefusalCase {
    const char* what;
    CifMessage request;
    uint8_t f;
    Bytes detail;  // from data byte 8
};
// Test names and failure messages show the case by what it is, not as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class Refusal : public SimCard, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, GivesTheNegativeReplyAStationGives) {
    const RefusalCase& c = GetParam();
    CifMessage reply = Answer(c.request);
    EXPECT_EQ(reply.f, c.f) << c.what;
    EXPECT_EQ(Values(reply), c.detail) << c.what;
    EXPECT_EQ(reply.number, c.request.number) << c.what;
}

// The range cases go just past the end: FMS subindex 3 with 3 elements asks for elements 3 to 5 of
// four, and FDL offset 15 with 2 bytes needs bytes 15 and 16. A CR without a station gives a
// connection error with the single detail 1, while a known station whose connection is down gives
// 2.
INSTANTIATE_TEST_SUITE_P(
    Stations, Refusal,
    ::testing::Values(
        RefusalCase{"unknown index", Read(fmsCr, 555, 0, 1, typeUint16), ALI_REMOTE_ERROR, {3, 1, 0, 0}},
        RefusalCase{"type mismatch", Read(fmsCr, 100, 0, 1, typeInt32), ALI_REMOTE_ERROR, {6, 8, 0, 0}},
        RefusalCase{"array range exceeded", Read(fmsCr, 101, 3, 3, typeInt16), ALI_REMOTE_ERROR, {6, 4, 0, 0}},
        RefusalCase{"FDL offset beyond the area", Read(fdlCr, 10, 15, 2, typeUint8), ALI_REMOTE_ERROR, {6, 4, 0, 0}},
        RefusalCase{"FDL offset far beyond the area", Read(fdlCr, 10, 200, 1, typeString), ALI_REMOTE_ERROR, {6, 4, 0, 0}},
        RefusalCase{"write shorter than the value", Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {1}),
                    ALI_REMOTE_ERROR, {6, 5, 0, 0}},
        RefusalCase{"no station on the CR", Read(77, 1, 0, 1, typeUint16), ALI_CNT_ERROR, {1}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Unlike a read, a lookup doesn't echo the request, so the description starts at data byte 0. The
// index 103 comes low byte first, and the final 8 is the string's length in bytes.
TEST_F(SimCard, LookupAnswersTheObjectDescription) {
    CifMessage reply = Answer(Lookup(fmsCr, "TEXT", 5));
    EXPECT_EQ(reply.f, 0);
    EXPECT_EQ(reply.number, 5);
    EXPECT_EQ(reply.command, cifCommandLookup);
    EXPECT_EQ(Bytes(reply.data, reply.data + 7), Bytes({103, 0, objectSimple, 0, typeString, 0, 8}));
}

TEST_F(SimCard, LookupOfAnUnknownNameIsRefusedWithDetailsFromDataByte0) {
    CifMessage reply = Answer(Lookup(fmsCr, "NOSUCH"));
    EXPECT_EQ(reply.f, ALI_REMOTE_ERROR);
    EXPECT_EQ(Values(reply, 0), Bytes({3, 1, 0, 0}));
}

// The name starts at data byte 4, so its five letters end just before byte 9.
TEST_F(SimCard, LookupNameWithoutItsZeroByteEndsWithTheMessage) {
    CifMessage request = Lookup(fmsCr, "SPEED");
    request.length = 4 + 5;  // the name, without its zero byte
    // Whatever follows the name is made non-zero. A lookup that searched for a zero byte beyond
    // the message's length would read "SPEEDXXX..." and be refused.
    std::memset(request.data + 9, 'X', cifDataBytes - 9);
    CifMessage reply = Answer(request);
    EXPECT_EQ(reply.f, 0);
    EXPECT_EQ(reply.data[0], 100);
}

// The abort is answered positively and then closes only this CR's connection: the other stations
// keep their bits, while reads and lookups on the CR get a connection error. No request is needed
// to bring it back; the passing of time is enough.
TEST_F(SimCard, AbortClosesTheConnectionUntilTheStationReestablishesIt) {
    EXPECT_EQ(Answer(Abort(fmsCr, 12)).f, 0);
    EXPECT_FALSE(IsConnected(card, fmsCr));
    EXPECT_EQ(TaskState()[0], 0x01 | (1 << philipsCr) | (1 << fdlCr));
    CifMessage down = Answer(Read(fmsCr, 100, 0, 1, typeUint16));
    EXPECT_EQ(down.f, ALI_CNT_ERROR);
    EXPECT_EQ(Values(down), Bytes({2}));
    EXPECT_EQ(Answer(Lookup(fmsCr, "SPEED")).f, ALI_CNT_ERROR);

    AdvanceVirtualClock(2000 * 1000);  // the station's reconnect time
    EXPECT_TRUE(IsConnected(card, fmsCr));
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);
}

// An aborted connection comes back by itself, but one taken down by control must wait for control
// to restore it, and not even a reset does so.
TEST_F(SimCard, ConnectionHeldDownByControlStaysDownOverAReset) {
    ASSERT_TRUE(SetConnected(card, fdlCr, false));
    ASSERT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), 0);
    EXPECT_EQ(TaskState()[0] & (1 << fdlCr), 0);
    ASSERT_TRUE(SetConnected(card, fdlCr, true));
    EXPECT_EQ(TaskState()[0], 0x01 | (1 << fmsCr) | (1 << philipsCr) | (1 << fdlCr));
}

// The bit of a CR is found at byte cr / 8, bit cr % 8. The two stations are moved to CR 9 and to
// 254, the highest a plant file accepts, to reach the second and the last byte.
TEST_F(SimCard, TaskStateHasOneBitPerCr) {
    Plant plant = SmallPlant();
    plant.stations[2].cr = 9;    // byte 1, bit 1
    plant.stations[1].cr = 254;  // byte 31, bit 6
    Start(plant);
    std::vector<uint8_t> bits = TaskState();
    // Bit 0 would belong to CR 0, which no station in a plant file can have; it is set while the
    // card is in the token ring.
    EXPECT_EQ(bits[0], 0x01 | (1 << fmsCr));
    EXPECT_EQ(bits[1], 0x02);
    EXPECT_EQ(bits[31], 0x40);
    for (int i = 2; i < 31; ++i) EXPECT_EQ(bits[i], 0) << i;
}

// Until the delay has passed the whole task state is zero, station bits included, and requests are
// refused with a wrong state instead of a connection error.
TEST_F(SimCard, CardJoinsTheTokenRingAfterItsDelayAndAnswersWrongStateBefore) {
    Plant plant = SmallPlant();
    plant.board.ringDelayMs = 3000;
    Start(plant);
    EXPECT_EQ(TaskState()[0], 0);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, ALI_F_VFD_WRONG_STATE);
    EXPECT_EQ(Answer(Lookup(fmsCr, "SPEED")).f, ALI_F_VFD_WRONG_STATE);
    AdvanceVirtualClock(3000 * 1000);
    EXPECT_EQ(TaskState()[0], 0x01 | (1 << fmsCr) | (1 << philipsCr) | (1 << fdlCr));
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, 0);

    // Holding the card out takes effect at once, although its delay has already run out.
    HoldOutOfRing(card, true);
    EXPECT_EQ(Answer(Read(fmsCr, 100, 0, 1, typeUint16)).f, ALI_F_VFD_WRONG_STATE);
    EXPECT_EQ(TaskState()[0], 0);
}

// The object is added to the plant before Start, which builds the card from it. SetFloat and
// GetFloat count the elements from 0.
TEST_F(SimCard, SiemensStationKeepsFloatsInTheSiemensFormat) {
    Plant plant = SmallPlant();
    plant.stations[2].objects.push_back(ObjectSpec{20, "", objectArray, typeFloat, 2, 0, {}, {}});
    Start(plant);
    ASSERT_TRUE(SetFloat(card, fdlCr, 20, 1.0f, 0));
    ASSERT_TRUE(SetFloat(card, fdlCr, 20, -100.0f, 1));
    // 1.0 is 0.5 * 2^1, so exponent 1 and fraction 0x400000. For -100 the exponent is 7 and the
    // fraction is the two's complement of 0x640000, which is 0x9C0000.
    EXPECT_EQ(Values(Answer(Read(fdlCr, 20, 0, 2, typeFloat))), Bytes({0x01, 0x40, 0, 0, 0x07, 0x9C, 0, 0}));
    EXPECT_FLOAT_EQ(GetFloat(card, fdlCr, 20, 1), -100.0f);
}

}  // namespace
}  // namespace simtest
