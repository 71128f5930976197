// Gates whose fields would index outside a table or buffer, or shift by the width or more,
// are refused with a message naming their values, and nothing is read or written.
#include "exchange/block.h"
#include "exchange/single.h"
#include "tests/support/exchange_fixture.h"

namespace {

// Hands gates with out-of-range fields to the single and block functions and expects
// resultRefused, one log line with the gate's values, and no other effect. Each table case names
// its function through an enumerator, which RunFunction turns into the call. The parameterised
// test takes copies of the area and the gate beforehand and compares them afterwards. Two further
// tests cover a null value buffer and the largest values that are still accepted.
enum class Fn { SingleRead, SingleWrite, BlockRead, BlockWrite };

// One gate with a bad field, the function that gets it, and the complete log line expected, as the
// message names the function, the reason and all five values.
struct RefusalCase {
    const char* name;
    Fn fn;
    int32_t cr;
    int32_t memtype;
    int32_t objAddr;
    int32_t bit;
    int32_t count;
    const char* message;
};
// A failing case is printed by its name and not as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// One request holds 236 value bytes: 119 words need 238, 60 longs 240, and a string of 0xED = 237
// is one too long. CR 255 is valid only as the control gate of the single functions, where objAddr
// names the CR; with another memtype it lies outside the tables, and the block functions refuse
// its memtype as unknown. The address is logged as unsigned hex, so -5 appears as 0xfffffffb. Bit
// numbers end at 7 for 8-bit and 15 for 16-bit types; 32-bit types accept -1 only.
const RefusalCase refusalCases[] = {
    {"SingleReadCrAboveTables", Fn::SingleRead, 255, memtypeUnsigned16, 0x000A0005, -1, 1,
     "RARUR> SingleRead() CR outside the tables: cr=255 memtype=6 objAddr=0x000a0005 bit=-1 count=1"},
    {"SingleWriteNegativeCr", Fn::SingleWrite, -1, memtypeUnsigned16, 0x000A0005, -1, 1,
     "RARUR> SingleWrite() CR outside the tables: cr=-1 memtype=6 objAddr=0x000a0005 bit=-1 count=1"},
    {"SingleReadUnknownMemtype", Fn::SingleRead, fmsCr, 9, 0x000A0005, -1, 1,
     "RARUR> SingleRead() unknown memtype: cr=3 memtype=9 objAddr=0x000a0005 bit=-1 count=1"},
    {"SingleWriteMemtypeZero", Fn::SingleWrite, fmsCr, 0, 0x000A0005, -1, 1,
     "RARUR> SingleWrite() unknown memtype: cr=3 memtype=0 objAddr=0x000a0005 bit=-1 count=1"},
    {"SingleReadBit8Of8Bit", Fn::SingleRead, fmsCr, memtypeSigned8, 0x000A0005, 8, 1,
     "RARUR> SingleRead() bit number outside the value: cr=3 memtype=2 objAddr=0x000a0005 bit=8 count=1"},
    {"SingleWriteBit16Of16Bit", Fn::SingleWrite, fmsCr, memtypeUnsigned16, 0x000A0005, 16, 1,
     "RARUR> SingleWrite() bit number outside the value: cr=3 memtype=6 objAddr=0x000a0005 bit=16 count=1"},
    {"SingleReadNegativeBit", Fn::SingleRead, fmsCr, memtypeSigned16, 0x000A0005, -2, 1,
     "RARUR> SingleRead() bit number outside the value: cr=3 memtype=3 objAddr=0x000a0005 bit=-2 count=1"},
    {"SingleWriteBitOf32Bit", Fn::SingleWrite, fmsCr, memtypeSigned32, 0x000A0005, 0, 1,
     "RARUR> SingleWrite() bit number outside the value: cr=3 memtype=4 objAddr=0x000a0005 bit=0 count=1"},
    {"SingleReadStringBeyondOneRequest", Fn::SingleRead, fmsCr, memtypeString, 0x0014ED00, -1, 1,
     "RARUR> SingleRead() string longer than one request: cr=3 memtype=10 objAddr=0x0014ed00 bit=-1 count=1"},
    {"SingleReadCommStateOutsideTable", Fn::SingleRead, controlGateCr, memtypeCommState, 255, -1, 1,
     "RARUR> SingleRead() CommState CR outside the table: cr=255 memtype=110 objAddr=0x000000ff bit=-1 count=1"},
    {"SingleWriteCommStateNegative", Fn::SingleWrite, controlGateCr, memtypeCommState, -5, -1, 1,
     "RARUR> SingleWrite() CommState CR outside the table: cr=255 memtype=110 objAddr=0xfffffffb bit=-1 count=1"},
    {"BlockReadCountZero", Fn::BlockRead, fmsCr, memtypeUnsigned16, 0x000A0001, -1, 0,
     "RARUR> BlockRead() block count not positive: cr=3 memtype=6 objAddr=0x000a0001 bit=-1 count=0"},
    {"BlockWriteNegativeCount", Fn::BlockWrite, fmsCr, memtypeUnsigned8, 0x000A0001, 0, -8,
     "RARUR> BlockWrite() block count not positive: cr=3 memtype=5 objAddr=0x000a0001 bit=0 count=-8"},
    {"BlockRead119Words", Fn::BlockRead, fmsCr, memtypeSigned16, 0x000A0001, -1, 119,
     "RARUR> BlockRead() block larger than one request: cr=3 memtype=3 objAddr=0x000a0001 bit=-1 count=119"},
    {"BlockWrite60Longs", Fn::BlockWrite, fdlCr, memtypeSigned32, 0x000A0001, -1, 60,
     "RARUR> BlockWrite() block larger than one request: cr=4 memtype=4 objAddr=0x000a0001 bit=-1 count=60"},
    {"BlockWrite237Bytes", Fn::BlockWrite, fdlCr, memtypeUnsigned8, 0x000A0001, -1, 237,
     "RARUR> BlockWrite() block larger than one request: cr=4 memtype=5 objAddr=0x000a0001 bit=-1 count=237"},
    {"BlockReadStringsBeyondOneRequest", Fn::BlockRead, fmsCr, memtypeString, 0x00140000, -1, 300,
     "RARUR> BlockRead() block larger than one request: cr=3 memtype=10 objAddr=0x00140000 bit=-1 count=300"},
    {"BlockReadCrAboveTables", Fn::BlockRead, 1000, memtypeUnsigned16, 0x000A0001, -1, 2,
     "RARUR> BlockRead() CR outside the tables: cr=1000 memtype=6 objAddr=0x000a0001 bit=-1 count=2"},
    {"BlockReadControlGate", Fn::BlockRead, controlGateCr, memtypeCommState, 3, -1, 1,
     "RARUR> BlockRead() unknown memtype: cr=255 memtype=110 objAddr=0x00000003 bit=-1 count=1"},
    {"BlockWriteUnknownMemtype", Fn::BlockWrite, fmsCr, 11, 0x000A0001, -1, 2,
     "RARUR> BlockWrite() unknown memtype: cr=3 memtype=11 objAddr=0x000a0001 bit=-1 count=2"},
    {"BlockReadBitOf32Bit", Fn::BlockRead, fmsCr, memtypeUnsigned32, 0x000A0001, 0, 2,
     "RARUR> BlockRead() bit number outside the value: cr=3 memtype=7 objAddr=0x000a0001 bit=0 count=2"},
    {"BlockWriteBit8Of8Bit", Fn::BlockWrite, fmsCr, memtypeSigned8, 0x000A0001, 8, 8,
     "RARUR> BlockWrite() bit number outside the value: cr=3 memtype=2 objAddr=0x000a0001 bit=8 count=8"},
    {"BlockWriteNegativeBit", Fn::BlockWrite, fdlCr, memtypeUnsigned16, 0x000A0001, -2, 16,
     "RARUR> BlockWrite() bit number outside the value: cr=4 memtype=6 objAddr=0x000a0001 bit=-2 count=16"},
};

// Maps the enumerator to the function, so that one table can serve all four.
int32_t RunFunction(Fn fn, CallRecord* call) {
    switch (fn) {
    case Fn::SingleRead: return SingleRead(call);
    case Fn::SingleWrite: return SingleWrite(call);
    case Fn::BlockRead: return BlockRead(call);
    case Fn::BlockWrite: return BlockWrite(call);
    }
    // Reached only if fn holds none of the four enumerators; the function needs a result on that
    // path too.
    return -1;
}

class GateRefusal : public ExchangeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GateRefusal, RefusedWithItsValuesAndNothingTouched) {
    const RefusalCase& c = GetParam();
    // The gate has to be set before the copies are taken, or the set-up itself would count as a
    // change.
    SetGate(c.cr, c.memtype, c.objAddr, c.bit, c.count);
    std::vector<uint8_t> areaBefore(sizeof area);
    // Copies the raw bytes of the whole area, so the comparison covers its settings, tables and
    // request buffer without naming them.
    std::memcpy(areaBefore.data(), &area, sizeof area);
    GateRecord::ExchangeView gateBefore = gate;

    EXPECT_EQ(RunFunction(c.fn, &call), resultRefused);
    // The whole log is compared, so a second message from a later check would fail the case as
    // well.
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, c.message}}));
    // The refusal has to come before any card access, a bring-up included.
    EXPECT_TRUE(Card().calls.empty());
    EXPECT_EQ(std::memcmp(areaBefore.data(), &area, sizeof area), 0);
    // This proves only that the gate's own fields, its value pointer among them, are unchanged;
    // the bytes behind the pointer are checked next.
    EXPECT_EQ(std::memcmp(&gateBefore, &gate, sizeof gate), 0);
    // Looks at the entire buffer, not just the first slot, as a block read could write anywhere in
    // it.
    EXPECT_EQ(HostBytes(value.size()), Bytes(value.size(), untouched));
}

// Case names turn into test names, so a new row needs a name that no other row has.
INSTANTIATE_TEST_SUITE_P(Gates, GateRefusal, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

using GateRefusalEdges = ExchangeTest;

TEST_F(GateRefusalEdges, MissingValueBufferIsRefused) {
    SetGate(fmsCr, memtypeUnsigned16, 0x000A0005, -1, 1);
    // Every other field is valid, so the null pointer is the one reason left to refuse the gate.
    gate.value = nullptr;
    EXPECT_EQ(SingleRead(&call), resultRefused);
    // The same gate goes through a read and a write, as one would store through the pointer and
    // the other load from it.
    EXPECT_EQ(BlockWrite(&call), resultRefused);
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
                                   "RARUR> SingleRead() no value buffer: cr=3 memtype=6 objAddr=0x000a0005 bit=-1 count=1",
                                   "RARUR> BlockWrite() no value buffer: cr=3 memtype=6 objAddr=0x000a0005 bit=-1 count=1",
                               }));
    EXPECT_TRUE(Card().calls.empty());
}

// The limits themselves are still exchanged.
TEST_F(GateRefusalEdges, LimitsAreAccepted) {
    // Two limits in one gate: 254 is the highest CR, where 255 is refused, and 7 is the highest
    // bit of an 8-bit value, where 8 is refused.
    SetGate(254, memtypeUnsigned8, 0x000A0005, 7, 1);
    EXPECT_EQ(SingleRead(&call), resultDone);
    // The string length sits in bits 8 to 15 of the address: 0xEC = 236 just fits, while the
    // refused case has 0xED.
    SetGate(fmsCr, memtypeString, 0x0014EC00, -1, 1);
    EXPECT_EQ(SingleWrite(&call), resultDone);
    // The length is 8 bytes ahead of the values plus the full 236 value bytes.
    EXPECT_EQ(Card().lastPut.length, 8 + 236);
    // 59 elements of 4 bytes are 236 bytes, one element below the refused block of 60.
    SetGate(fdlCr, memtypeSigned32, 0x000A0001, -1, 59);
    EXPECT_EQ(BlockWrite(&call), resultDone);
    EXPECT_EQ(Card().lastPut.length, 8 + 236);
    // On the control gate the address is the CR to look up, and 254 is the last entry of the
    // table.
    SetGate(controlGateCr, memtypeCommState, 254, -1, 1);
    EXPECT_EQ(SingleRead(&call), resultDone);
    // The state is expected in the second 16-bit word of the buffer, index 1, not in the first.
    EXPECT_EQ(HostWord(1), 1);
    // The log is never cleared in this test, so none of the four calls may have left a message.
    EXPECT_TRUE(CapturedLog().empty());
}

}  // namespace
