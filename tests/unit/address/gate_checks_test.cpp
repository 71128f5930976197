// SingleParse and BlockParse: control gates, host types, block sizes and the Philips rules.
#include <algorithm>
#include "address/gate_checks.h"
#include "tests/unit/address/address_fixture.h"

namespace {

// One row holds the gate text, SingleParse's return value, the gate's fields afterwards, the
// auto-check flag and the complete log. A field expected as kept still has what NewGate put there,
// so a refused row also pins what was written before the refusal: the other four fields are filled
// in, the second is not.
struct ControlCase {
    const char* text;
    int32_t result;
    GateFields fields;
    int32_t autoCheck;
    std::vector<LogLine> log;
};

const char* const illegalCommState = "RARUR> SingleParse() illegal CommState address";

// Two characters stand between '$' and commstate and are read as a decimal scan reads them: "5x"
// gives 5, " 7" and "+7" give 7, "xx" gives nothing. "$5commstate" is one character short, so the
// keyword is not where it is looked for and the gate is unknown. Keywords match in either case but
// only at full length: a trailing blank or a lost last letter is refused.
const std::vector<ControlCase> controlCases = {
    {"$05commstate", 0, {255, 110, 5, -1, 16}, 0, {}},
    {"$05COMMSTATE", 0, {255, 110, 5, -1, 16}, 0, {}},
    {"$99CommState", 0, {255, 110, 99, -1, 16}, 0, {}},
    {"$00commstate", 0, {255, 110, 0, -1, 16}, 0, {}},
    {"$5xcommstate", 0, {255, 110, 5, -1, 16}, 0, {}},
    {"$ 7commstate", 0, {255, 110, 7, -1, 16}, 0, {}},
    {"$+7commstate", 0, {255, 110, 7, -1, 16}, 0, {}},
    {"$xxcommstate", 1, {255, kept, 1, -1, 16}, 0, Errors({illegalCommState})},
    // A sign gives a negative number, which names no entry of the comm-state table.
    {"$-5commstate", 1, {255, kept, 1, -1, 16}, 0, Errors({illegalCommState})},
    {"$-0commstate", 0, {255, 110, 0, -1, 16}, 0, {}},
    {"$AUTOCHECKCOMMSTATE", 0, {255, 100, 1, -1, 16}, 1, {}},
    {"$AutoCheckCommState", 0, {255, 100, 1, -1, 16}, 1, {}},
    {"$5commstate", 1, {255, kept, 1, -1, 16}, 0,
     Errors({"RARUR> SingleParse() Control gate '$5commstate' uknown"})},
    {"$05commstate ", 1, {255, kept, 1, -1, 16}, 0,
     Errors({"RARUR> SingleParse() Control gate '$05commstate ' uknown"})},
    {"$05commstat", 1, {255, kept, 1, -1, 16}, 0,
     Errors({"RARUR> SingleParse() Control gate '$05commstat' uknown"})},
    {"$autocheckcommstat", 1, {255, kept, 1, -1, 16}, 0,
     Errors({"RARUR> SingleParse() Control gate '$autocheckcommstat' uknown"})},
    {"$", 1, {255, kept, 1, -1, 16}, 0, Errors({"RARUR> SingleParse() Control gate '$' uknown"})},
    {"$c", 1, {255, kept, 1, -1, 16}, 0, Errors({"RARUR> SingleParse() Control gate '$c' uknown"})},
};

TEST_F(AddressTest, SingleParseControlGatesTable) {
    for (const ControlCase& c : controlCases) {
        for (int32_t hostType : {0, 3, 7, 99}) {   // the host's type plays no part
            SCOPED_TRACE(std::string(c.text) + " host type " + std::to_string(hostType));
            // The area outlives the row, so a 1 left by an AUTOCHECK row must not pass for the
            // result of the next one.
            area.autoCheck = 0;
            NewGate(c.text, hostType);
            EXPECT_EQ(SingleParse(&call), c.result);
            ExpectFields(c.fields);
            EXPECT_EQ(int32_t{area.autoCheck}, c.autoCheck);
            // NewGate starts with an empty log, so this compares just the lines of the current
            // gate, and a surplus line fails as well as a lacking one.
            EXPECT_EQ(CapturedLog(), c.log);
        }
    }
}

struct HostTypeCase {
    const char* text;
    std::vector<int32_t> accepted;   // every other host type 0..7 is refused with the message
    const char* refusal;
};

// The digit after the letter picks the accepted host types, and a bit number at the end overrides
// it: "A301005" takes 0, 1 or 2, while "A3010057" takes 6 alone. Memtype 1 needs DIGITAL even
// without a bit number.
const std::vector<HostTypeCase> hostTypeCases = {
    {"A101005", {6}, "RARUR> SingleParse() gt type should be DIGITAL"},
    {"A201005", {0, 1, 2}, "RARUR> SingleParse() gt type should be SIGNED 16-BIT"},
    {"A301005", {0, 1, 2}, "RARUR> SingleParse() gt type should be SIGNED 16-BIT"},
    {"A401005", {4, 5}, "RARUR> SingleParse() gt type should be SIGNED 32-BIT"},
    {"A501005", {0, 1, 2}, "RARUR> SingleParse() gt type should be UNSIGNED 16-BIT"},
    {"A601005", {0, 1, 2}, "RARUR> SingleParse() gt type should be UNSIGNED 16-BIT"},
    {"A701005", {4, 5}, "RARUR> SingleParse() gt type should be UNSIGNED 32-BIT"},
    {"A801005", {3}, "RARUR> SingleParse() gt type should be FLOAT"},
    {"BS0200040", {7}, "RARUR> SingleParse() gt type should be STRING"},
    // a bit number needs DIGITAL whatever the memtype
    {"A3010057", {6}, "RARUR> SingleParse() gt type should be DIGITAL"},
    {"A601005F", {6}, "RARUR> SingleParse() gt type should be DIGITAL"},
    {"A2010050", {6}, "RARUR> SingleParse() gt type should be DIGITAL"},
};

TEST_F(AddressTest, SingleParseHostTypesTable) {
    for (const HostTypeCase& c : hostTypeCases) {
        // The range runs one past each end of 0..7, so -1 and 8 must be refused with the same
        // message as a wrong type.
        for (int32_t hostType = -1; hostType <= 8; ++hostType) {
            SCOPED_TRACE(std::string(c.text) + " host type " + std::to_string(hostType));
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), hostType) != c.accepted.end();
            NewGate(c.text, hostType);
            EXPECT_EQ(SingleParse(&call), accepted ? 0 : 1);
            EXPECT_EQ(CapturedLog(), accepted ? std::vector<LogLine>{} : Errors({c.refusal}));
        }
    }
}

// When Parse refuses, SingleParse returns 1 without adding a host type message. The second gate
// shows that a short subindex is no refusal: "A80100" reads index 010 as 10 and subindex "0" as 0,
// giving 0xA0000.
TEST_F(AddressTest, SingleParseRefusesWhatParseRefusesWithParsesMessageOnly) {
    NewGate("Z301005", 0);
    EXPECT_EQ(SingleParse(&call), 1);
    EXPECT_EQ(CapturedLog(), Errors({"RARUR> Parse() COMM REF 'Z' not defined in .int file"}));
    NewGate("A80100", 3);
    EXPECT_EQ(SingleParse(&call), 0);
    ExpectFields({1, 8, 0xA0000, -1, 32});
}

// Here objAddr carries the index in its upper 16 bits and the subindex in the lower ones, so
// 0xA0005 is index 10, subindex 5. It is checked for refused blocks too, because some refusals
// come after the address has been rewritten.
struct BlockCase {
    const char* text;
    int32_t blockSize;
    int32_t result;
    int32_t objAddr;
    std::vector<LogLine> log;
};

const char* const sizeExceeded = "RARUR> BlockParse() fail, total size exceeds 236";

// The limit is on bytes, not elements: 59 elements of 4 bytes make 236 and pass, 60 make 240 and
// fail. 0x40000001 elements would wrap to 4 bytes in 32 bits, hence the row expecting a clamped
// count. A Philips word block covers 128 bytes: 128, 64 or 32 elements for widths of 8, 16 and 32
// bits. Its index becomes tens * 10 + 7, so 23 is stored as 27 (0x1B), and its subindex becomes 1
// for the low form and 64 (0x40) for the high form.
const std::vector<BlockCase> blockCases = {
    // refused before the address is read
    {"AS0200040", 1, 1, kept, Errors({"RARUR> BlockParse() STR gt not allowed as block"})},
    {"ZS02", 1, 1, kept, Errors({"RARUR> BlockParse() STR gt not allowed as block"})},
    {"$Scommstate", 1, 1, kept, Errors({"RARUR> BlockParse() STR gt not allowed as block"})},
    {"$05commstate", 1, 1, kept, Errors({"RARUR> BlockParse() control gt not allowed as block"})},
    {"$AUTOCHECKCOMMSTATE", 1, 1, kept, Errors({"RARUR> BlockParse() control gt not allowed as block"})},
    {"Z401005", 1, 1, kept, Errors({"RARUR> Parse() COMM REF 'Z' not defined in .int file"})},
    // FDL: only the size, the subindex stays as addressed
    {"B401005", 59, 0, 0xA0005, {}},
    {"B401005", 60, 1, 0xA0005, Errors({"RARUR> BlockParse() FDL blocksize overflow (240)"})},
    {"B1010FF", 236, 0, 0xA00FF, {}},
    {"B1010FF", 237, 1, 0xA00FF, Errors({"RARUR> BlockParse() FDL blocksize overflow (237)"})},
    // a block size whose byte count does not fit 32 bits is still too big
    {"B401005", 0x40000001, 1, 0xA0005, Errors({"RARUR> BlockParse() FDL blocksize overflow (2147483647)"})},
    // FMS, not Philips: subindex 00 and at most 236 bytes, stored with subindex 1
    {"A301000", 118, 0, 0xA0001, {}},
    {"A301000", 119, 1, 0xA0000, Errors({sizeExceeded})},
    {"A301005", 1, 1, 0xA0005, Errors({"RARUR> BlockParse() fail sub index must be 00"})},
    {"A301000", 0x40000000, 1, 0xA0000, Errors({sizeExceeded})},
    {"A3010007", 16, 0, 0xA0001, {}},
    // Philips digital blocks
    {"P2010007", 8, 0, 0xA0001, {}},
    {"P2010007", 16, 1, 0xA0001, Errors({"RARUR> BlockParse() blocksize must be 8 for 8 bit Philips dig gt"})},
    {"P5010000", 8, 0, 0xA0001, {}},
    {"P301000F", 16, 0, 0xA0001, {}},
    {"P601000F", 8, 1, 0xA0001, Errors({"RARUR> BlockParse() blocksize must be 16 for 16 bit Philips dig gt"})},
    {"P1010003", 5, 0, 0xA0001, {}},
    {"P2010057", 8, 1, 0xA0005, Errors({"RARUR> BlockParse() fail sub index must be 00"})},
    {"P2010007", 237, 1, 0xA0000, Errors({sizeExceeded})},
    // Philips word blocks: both valid forms of each width, stored at the index ending in 7
    {"P202301", 128, 0, 0x1B0001, {}},
    {"P20237F", 128, 0, 0x1B0040, {}},
    {"P502301", 128, 0, 0x1B0001, {}},
    {"P302300", 64, 0, 0x1B0001, {}},
    {"P60233F", 64, 0, 0x1B0040, {}},
    {"P402300", 32, 0, 0x1B0001, {}},
    {"P70233F", 32, 0, 0x1B0040, {}},
    {"P62553F", 64, 0, 0x1010040, {}},
    {"P302000", 64, 0, 0x1B0001, {}},
    {"Q300000", 64, 0, 0x10001, {}},   // index 65535 becomes 65537, modulo 65536
    // each rule, still rewritten when refused
    {"P202300", 128, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 1"})},
    {"P202301", 64, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 1"})},
    {"P202380", 128, 1, 0x1B0040, Errors({"RARUR> BlockParse() Philips error 1"})},
    {"P302301", 64, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 2"})},
    {"P602300", 32, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 2"})},
    {"P402340", 32, 1, 0x1B0040, Errors({"RARUR> BlockParse() Philips error 3"})},
    {"P102300", 8, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 4"})},
    {"P802300", 59, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 4"})},
    // the two-message cases
    {"P802300", 60, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 4", sizeExceeded})},
    {"P402300", 64, 1, 0x1B0001, Errors({"RARUR> BlockParse() Philips error 3", sizeExceeded})},
};

TEST_F(AddressTest, BlockParseTable) {
    for (const BlockCase& c : blockCases) {
        SCOPED_TRACE(std::string(c.text) + " block " + std::to_string(c.blockSize));
        NewGate(c.text, kept, c.blockSize);
        EXPECT_EQ(BlockParse(&call), c.result);
        EXPECT_EQ(gate.objAddr, c.objAddr);
        EXPECT_EQ(CapturedLog(), c.log);
    }
}

// Host type 0 would make SingleParse refuse a gate with a bit number, yet no such message is
// expected here. The bit number also selects the digital rules: 64 elements would suit a 16-bit
// word block at subindex 00, but are refused now, and index 23 (0x17) is not moved to 27. Only the
// subindex changes, from 0 to 1.
TEST_F(AddressTest, BlockParseIgnoresTheHostTypeAndKeepsParsedFields) {
    NewGate("P3023000", 0, 64);   // bit 0 on a Philips 16-bit block needs 16 elements
    EXPECT_EQ(BlockParse(&call), 1);
    ExpectFields({3, 3, 0x170001, 0, 16});
    EXPECT_EQ(CapturedLog(), Errors({"RARUR> BlockParse() blocksize must be 16 for 16 bit Philips dig gt"}));
}

}  // namespace
