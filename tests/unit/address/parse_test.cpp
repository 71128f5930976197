// The address parser: numeric, string and object-name gates, every refusal, the scan quirks.
#include <array>
#include "address/parse.h"
#include "tests/unit/address/address_fixture.h"

namespace {

// The fields show how far Parse got, since it stores them as it goes and does not take them back
// on a refusal. A bad index leaves the first two set and the rest kept. The address is written
// only once index and subindex have both passed, so a bad bit number finds it already stored.
struct ParseCase {
    const char* text;
    int32_t result;
    GateFields fields;
    std::vector<LogLine> log;
};

// Numeric and string gates, and everything refused before the card is asked. With bias 0
// unless the letter says otherwise (M -1, H 100). None of them may touch the card.
const std::vector<ParseCase> textCases = {
    // accepted numeric gates
    {"A301005", 0, {1, 3, 0xA0005, -1, 16}, {}},
    {"A6010057", 0, {1, 6, 0xA0005, 7, 16}, {}},
    {"A301005F", 0, {1, 3, 0xA0005, 15, 16}, {}},
    {"A1255F1", 0, {1, 1, 0xFF00F1, -1, 16}, {}},
    {"A700000", 0, {1, 7, 0, -1, 32}, {}},
    {"A2010057", 0, {1, 2, 0xA0005, 7, 16}, {}},
    {"B3010FF", 0, {2, 3, 0xA00FF, -1, 16}, {}},
    {"\xC8" "801005", 0, {6, 8, 0xA0005, -1, 32}, {}},
    // scan quirks: a short field, a field of one digit, a sign, a blank skipped
    {"A31x2A0", 0, {1, 3, 0x100A0, -1, 16}, {}},
    {"A30100", 0, {1, 3, 0xA0000, -1, 16}, {}},
    {"A3+1000", 0, {1, 3, 0xA0000, -1, 16}, {}},
    {"A3 1000", 0, {1, 3, 0x640000, -1, 16}, {}},   // the blank is skipped, then three digits
    // bias, modulo 65536
    {"M300005", 0, {4, 3, static_cast<int32_t>(0xFFFF0005), -1, 16}, {}},
    {"H301005", 0, {5, 3, 0x6E0005, -1, 16}, {}},
    // length, letter and type
    {"A30100571", 1, {kept, kept, kept, kept, kept}, Errors({"RARUR> Parse() illegal length gt addr str"})},
    {"Z30100571", 1, {kept, kept, kept, kept, kept}, Errors({"RARUR> Parse() illegal length gt addr str"})},
    {"Z301005", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() COMM REF 'Z' not defined in .int file"})},
    {"Z901005", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() COMM REF 'Z' not defined in .int file"})},
    {"\x80" "301005", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() COMM REF '\x80' not defined in .int file"})},
    {"\xFF" "301005", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() COMM REF '\xFF' not defined in .int file"})},
    {"A901005", 1, {1, kept, kept, kept, kept},
     Errors({"RARUR> Parse() illegal memory type 9 (1..8,S,O), 'A901005'"})},
    {"A001005", 1, {1, kept, kept, kept, kept},
     Errors({"RARUR> Parse() illegal memory type 0 (1..8,S,O), 'A001005'"})},
    // index
    {"A3x1000", 1, {1, 3, kept, kept, kept}, Errors({"RARUR> Parse() illegal index number 'A3x1000'"})},
    {"A3", 1, {1, 3, kept, kept, kept}, Errors({"RARUR> Parse() illegal index number 'A3'"})},
    {"A325600", 1, {1, 3, kept, kept, kept},
     Errors({"RARUR> Parse() index 256 is not in range 0..255, 'A325600'"})},
    {"A3-0100", 1, {1, 3, kept, kept, kept},
     Errors({"RARUR> Parse() index -1 is not in range 0..255, 'A3-0100'"})},
    // subindex
    {"A3010", 1, {1, 3, kept, kept, kept}, Errors({"RARUR> Parse() illegal subindex, 'A3010'"})},
    {"A3010xx", 1, {1, 3, kept, kept, kept}, Errors({"RARUR> Parse() illegal subindex, 'A3010xx'"})},
    {"A3010F2", 1, {1, 3, kept, kept, kept},
     Errors({"RARUR> Parse() FMS subindex 242 not in range 0..241, 'A3010F2'"})},
    {"A3010FF", 1, {1, 3, kept, kept, kept},
     Errors({"RARUR> Parse() FMS subindex 255 not in range 0..241, 'A3010FF'"})},
    {"A3010-1", 1, {1, 3, kept, kept, kept},
     Errors({"RARUR> Parse() FMS subindex -1 not in range 0..241, 'A3010-1'"})},
    {"B3010-1", 1, {2, 3, kept, kept, kept},
     Errors({"RARUR> Parse() FDL subindex -1 not in range 0..255, 'B3010-1'"})},
    // bit numbers
    {"A301005 ", 1, {1, 3, 0xA0005, -1, kept}, Errors({"RARUR> Parse() illegal bit number gate 'A301005 "})},
    {"A301005G", 1, {1, 3, 0xA0005, -1, kept}, Errors({"RARUR> Parse() illegal bit number gate 'A301005G"})},
    {"A8010050", 1, {1, 8, 0xA0005, 0, 32}, Errors({"RARUR> Parse() spec dig gt not allowed for gt type '8'"})},
    {"A4010051", 1, {1, 4, 0xA0005, 1, 32}, Errors({"RARUR> Parse() spec dig gt not allowed for gt type '4'"})},
    {"A7010052", 1, {1, 7, 0xA0005, 2, 32}, Errors({"RARUR> Parse() spec dig gt not allowed for gt type '7'"})},
    {"A2010058", 1, {1, 2, 0xA0005, 8, 16},
     Errors({"RARUR> Parse() bit number out of range for gate type, gate 'A2010058'"})},
    {"A501005F", 1, {1, 5, 0xA0005, 15, 16},
     Errors({"RARUR> Parse() bit number out of range for gate type, gate 'A501005F'"})},
    // string gates
    {"BS0200040", 0, {2, 10, 0x142800, -1, kept}, {}},
    {"AS0200080", 0, {1, 10, 0x145000, -1, kept}, {}},
    {"HS0200000", 0, {5, 10, 0x780000, -1, kept}, {}},
    {"AS020004", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() wrong len gt addr str for str gates"})},
    {"ZS02000400", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() wrong len gt addr str for str gates"})},
    {"AS0200140", 1, {1, 10, 0x140001, -1, kept}, Errors({"RARUR> Parse() str gates must have subindex 0"})},
    {"AS0200081", 1, {1, 10, 0x140000, -1, kept}, Errors({"RARUR> Parse() str gate len must be <= 80 chars"})},
    {"AS02000-1", 1, {1, 10, 0x140000, -1, kept}, Errors({"RARUR> Parse() str gate len must be <= 80 chars"})},
    {"AS02000xx", 1, {1, 10, 0x140000, -1, kept}, Errors({"RARUR> Parse() illegal str gate len, 'AS02000xx'"})},
    // object-name gates refused before any exchange with the card
    {"HO00_SPEED", 1, {5, kept, kept, kept, kept},
     Errors({"RARUR> Parse() no BIAS allowed for CR with object name gate HO00_SPEED"})},
    {"AOxx_SPEED", 1, {1, kept, kept, kept, kept}, Errors({"RARUR> Parse() illegal subindex, 'AOxx_SPEED'"})},
    {"AOF2_SPEED", 1, {1, kept, kept, kept, kept},
     Errors({"RARUR> Parse() subindex 242 not in range 0..241, 'AOF2_SPEED'"})},
    {"AO-1_SPEED", 1, {1, kept, kept, kept, kept},
     Errors({"RARUR> Parse() subindex -1 not in range 0..241, 'AO-1_SPEED'"})},
    {"AO00GSPEED", 1, {1, kept, kept, kept, kept}, Errors({"RARUR> Parse() illegal bit number gate 'AO00GSPEED"})},
    {"AO00", 1, {1, kept, kept, kept, kept}, Errors({"RARUR> Parse() illegal bit number gate 'AO00"})},
    // texts longer than the 31-character working copy
    {"A3010057xxxxxxxxxxxxxxxxxxxxxxxx", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() illegal length gt addr str"})},
    {"AS020004000000000000000000000000000000", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() wrong len gt addr str for str gates"})},
    {"AO00_ABCDEFGHIJKLMNOPQRSTUVWXYZ_", 1, {kept, kept, kept, kept, kept},
     Errors({"RARUR> Parse() object name gate longer than 31 chars, 'AO00_ABCDEFGHIJKLMNOPQRSTUVWXYZ...'"})},
};

// "A3010057" splits by position into letter, type 3, decimal index 010, hexadecimal subindex 05
// and bit 7, which gives 10 << 16 | 5 = 0xA0005. A string gate has a decimal length last, stored
// in bits 8 to 15: "BS0200040" gives index 20, length 40, so 0x142800. The range check sees the
// index as written and the bias comes after it, so "A3-0100" is refused while index 0 with bias -1
// wraps to 65535. Length is checked before the letter, and the letter before the type.
TEST_F(AddressTest, ParseTextsTable) {
    for (const ParseCase& c : textCases) {
        SCOPED_TRACE(c.text);
        NewGate(c.text);
        EXPECT_EQ(Parse(&area, &gate), c.result);
        ExpectFields(c.fields);
        EXPECT_EQ(CapturedLog(), c.log);
        // NewGate does not clear the recorded calls, so a single stray call makes this fail for
        // every later row too; the first failing row is the one to look at.
        EXPECT_TRUE(Card().calls.empty());
    }
}

// Object-name gates resolved through the lookup; the description bytes 0-6 are scripted.
struct NameCase {
    // Index and type arrive low byte first: 0x34, 0x12 is index 1234h, and type bytes 3, 1 make
    // 259, which is refused although the low byte alone would be valid. The last byte matters for
    // type 10, where it is the string length.
    const char* text;
    std::array<uint8_t, 7> description;   // index lo, hi, object code, -, type lo, hi, length
    int32_t result;
    GateFields fields;
    std::vector<LogLine> log;
};

// The text is the letter, 'O', two hexadecimal subindex digits, one character for the bit, then
// the name from offset 5. '_' or a blank in the bit position means no bit, whereas "BO00FFLAGS" is
// bit 15 of FLAGS. Object code 7 is a single object and takes subindex 0 only; code 8 accepts 05.
// The 26-letter name makes exactly 31 characters, the longest text that is taken. An illegal type
// is refused before the address is stored, a wrong subindex or string length after it.
const std::vector<NameCase> nameCases = {
    {"AO00_SPEED", {0x34, 0x12, 7, 0, 3, 0, 0}, 0, {1, 3, 0x12340000, -1, 16},
     {{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 00h, Type 3"}}},
    {"AO00 SPEED", {0x34, 0x12, 7, 0, 3, 0, 0}, 0, {1, 3, 0x12340000, -1, 16},
     {{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 00h, Type 3"}}},
    {"BO00FFLAGS", {0x05, 0x00, 7, 0, 6, 0, 0}, 0, {2, 6, 0x50000, 15, 16},
     {{8, "RARUR> Parse() 'FLAGS' = Idx 0005h, SubIdx 00h, Type 6"}}},
    {"AO05_TABLE", {0xFF, 0xFF, 8, 0, 4, 0, 0}, 0, {1, 4, static_cast<int32_t>(0xFFFF0005), -1, 32},
     {{8, "RARUR> Parse() 'TABLE' = Idx FFFFh, SubIdx 05h, Type 4"}}},
    {"AO00_NAME", {0x20, 0x00, 7, 0, 10, 0, 40}, 0, {1, 10, 0x202800, -1, kept},
     {{8, "RARUR> Parse() 'NAME' = Idx 0020h, SubIdx 00h, Type 10"}}},
    {"AO00_ABCDEFGHIJKLMNOPQRSTUVWXYZ", {0x21, 0x00, 7, 0, 1, 0, 0}, 0, {1, 1, 0x210000, -1, 16},
     {{8, "RARUR> Parse() 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' = Idx 0021h, SubIdx 00h, Type 1"}}},
    {"AO05_SPEED", {0x34, 0x12, 7, 0, 3, 0, 0}, 1, {1, 3, 0x12340005, -1, kept},
     {{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 05h, Type 3"},
      {32, "RARUR> Parse() subindex of single object should be 0"}}},
    {"AO00_NAME", {0x20, 0x00, 7, 0, 10, 0, 81}, 1, {1, 10, 0x200000, -1, kept},
     {{8, "RARUR> Parse() 'NAME' = Idx 0020h, SubIdx 00h, Type 10"},
      {32, "RARUR> Parse() str gate len must be <= 80 chars"}}},
    {"AO00_SPEED", {0x34, 0x12, 7, 0, 9, 0, 0}, 1, {1, kept, kept, -1, kept},
     Errors({"RARUR> Parse() ill memtype 9 'SPEED'"})},
    {"AO00_SPEED", {0x34, 0x12, 7, 0, 0, 0, 0}, 1, {1, kept, kept, -1, kept},
     Errors({"RARUR> Parse() ill memtype 0 'SPEED'"})},
    {"AO00_SPEED", {0x34, 0x12, 7, 0, 3, 1, 0}, 1, {1, kept, kept, -1, kept},
     Errors({"RARUR> Parse() ill memtype 259 'SPEED'"})},
    {"AO008SPEED", {0x34, 0x12, 7, 0, 2, 0, 0}, 1, {1, 2, 0x12340000, 8, 16},
     {{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 00h, Type 2"},
      {32, "RARUR> Parse() bit number out of range for gate type, gate 'AO008SPEED'"}}},
    {"AO001SPEED", {0x34, 0x12, 7, 0, 8, 0, 0}, 1, {1, 8, 0x12340000, 1, 32},
     {{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 00h, Type 8"},
      {32, "RARUR> Parse() spec dig gt not allowed for gt type '8'"}}},
};

// Queues one answer for the next lookup. Replies are appended, so a test that resolves several
// names must queue them in the order of its Parse calls.
void ScriptDescription(const std::array<uint8_t, 7>& description) {
    ScriptedReply reply;
    reply.message.length = 236;
    std::memcpy(reply.message.data, description.data(), description.size());
    Card().replies.push_back(reply);
}

// The name starts at byte 4 of the request and is read up to its zero byte, so a request without
// that terminator would be read past the name.
std::string RequestedName(const CifMessage& request) {
    return reinterpret_cast<const char*>(request.data + 4);
}

TEST_F(AddressTest, ParseObjectNameGatesTable) {
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(c.text);
        // The row below expects exactly one request, so the calls of the previous row have to go
        // first. The description is queued after the reset to belong to the fresh card.
        ResetCard();
        ScriptDescription(c.description);
        NewGate(c.text);
        EXPECT_EQ(Parse(&area, &gate), c.result);
        ExpectFields(c.fields);
        EXPECT_EQ(CapturedLog(), c.log);
        // This has to be an ASSERT, because the next two lines index the first request. A failure
        // here ends the whole test, and the remaining rows are not run.
        ASSERT_EQ(Card().Requests().size(), 1u);
        EXPECT_EQ(Card().Requests()[0].data[0], static_cast<uint8_t>(c.fields.cr));
        // The name sent must be the text after the five leading characters, with the bit character
        // left out: "AO008SPEED" asks for "SPEED".
        EXPECT_EQ(RequestedName(Card().Requests()[0]), std::string(c.text + 5));
    }
}

// The failed put leads to three lines: one from the send, one naming the request and one from
// Parse with the lookup's result 2 in brackets, not the driver's -5. The bit field is already -1
// by then, while type and address stay kept because they come from the card's answer.
TEST_F(AddressTest, ParseReportsAFailedLookupWithItsResult) {
    Card().Script(CardFn::Put, {-5});
    NewGate("AO05_SPEED");
    EXPECT_EQ(Parse(&area, &gate), 1);
    ExpectFields({1, kept, kept, -1, kept});
    EXPECT_EQ(CapturedLog(), Errors({"RARUR> DevPutMsg in send request failed rc = -5",
                                     "RARUR> CR=1  ObjName='SPEED'",
                                     "RARUR> Parse() obj 'SPEED', subIdx 05h failed (2)"}));
}

// Two flags in the area steer object-name gates. With boardReady 0 and nameInitTried 0, Parse
// attempts the bring-up and sets nameInitTried whatever the outcome; with nameInitTried already 1
// it refuses at once. The steps below share one area and depend on their order.
TEST_F(AddressTest, ParseTriesTheBringUpOnceAfterAFailure) {
    area.boardReady = 0;
    Card().Script(CardFn::Open, {-1});
    NewGate("AO00_SPEED");
    EXPECT_EQ(Parse(&area, &gate), 1);
    EXPECT_EQ(CapturedLog(), Errors({"RARUR> Error trying to open device driver (DevOpenDriver) rc=-1",
                                     "RARUR> Parse() ERROR, CIFDEV init failed, parse aborted:\a",
                                     "RARUR> gates def. by object name will not be parsed!!"}));
    EXPECT_EQ(int32_t{area.nameInitTried}, 1);
    EXPECT_EQ(int32_t{area.boardReady}, 0);

    // Later object-name gates are refused in silence and leave the card alone.
    NewGate("AO00_OTHER");
    // The return value is the only sign of this refusal, since the explanation was logged for the
    // first gate. The open count staying at 1 shows that no second bring-up was tried.
    EXPECT_EQ(Parse(&area, &gate), 1);
    EXPECT_TRUE(CapturedLog().empty());
    EXPECT_EQ(Card().Count(CardFn::Open), 1);
    EXPECT_EQ(Card().Count(CardFn::Put), 0);

    // Numeric and string gates never need the board.
    NewGate("A301005");
    EXPECT_EQ(Parse(&area, &gate), 0);
    NewGate("BS0200040");
    EXPECT_EQ(Parse(&area, &gate), 0);

    // Once another function has brought the board up, the lookup is made directly.
    area.boardReady = 1;
    // nameInitTried is still 1 here, so the success below shows that boardReady is looked at first
    // and an earlier failure does not block names for good.
    ScriptDescription({0x34, 0x12, 7, 0, 3, 0, 0});
    NewGate("AO00_SPEED");
    EXPECT_EQ(Parse(&area, &gate), 0);
    EXPECT_EQ(Card().Count(CardFn::Open), 1);
    EXPECT_EQ(Card().Count(CardFn::Put), 1);
    ExpectFields({1, 3, 0x12340000, -1, 16});
}

// The bring-up and the lookup happen inside the same Parse call, so the reply is queued beforehand
// and must still be there after the board has been initialized.
TEST_F(AddressTest, ParseBringsTheBoardUpForTheFirstObjectNameGate) {
    area.boardReady = 0;
    ScriptDescription({0x34, 0x12, 7, 0, 3, 0, 0});
    NewGate("AO00_SPEED");
    EXPECT_EQ(Parse(&area, &gate), 0);
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    EXPECT_EQ(int32_t{area.nameInitTried}, 1);
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(CapturedLog().empty());
    // Only the last line is compared, because the bring-up writes its own lines ahead of Parse's.
    EXPECT_EQ(CapturedLog().back(), (LogLine{8, "RARUR> Parse() 'SPEED' = Idx 1234h, SubIdx 00h, Type 3"}));

    ScriptDescription({0x35, 0x12, 7, 0, 3, 0, 0});
    NewGate("AO00_OTHER");
    EXPECT_EQ(Parse(&area, &gate), 0);
    // The second name goes straight to its lookup: still one open, but two puts.
    EXPECT_EQ(Card().Count(CardFn::Open), 1);
    EXPECT_EQ(Card().Count(CardFn::Put), 2);
    // The answer's bytes 0x35, 0x12 give index 1235h, so this address can only come from the
    // second reply and not from a remembered first one.
    EXPECT_EQ(gate.objAddr, 0x12350000);
}

}  // namespace
