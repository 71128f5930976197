// Object-name gates resolved through the simulated card's object dictionary, from a board
// that is not up yet to the gate records SingleParse and BlockParse leave.
#include <gtest/gtest.h>
#include <cstring>
#include "address/gate_checks.h"
#include "host_records.h"
#include "instance_area.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_line_print.h"
#include "tests/support/virtual_clock.h"
#include "function_number.h"

namespace {

constexpr unsigned short cardNumber = 2;
constexpr uint8_t stationCr = 3;

// Three kinds of object for the gates to resolve: a 16-bit scalar, an array of ten bytes and a
// string of twenty characters. The indexes 0x2001 to 0x2003 come back as the upper half of each
// gate's objAddr.
cifsim::Plant DictionaryPlant() {
    cifsim::Plant plant;
    cifsim::StationSpec station;
    station.cr = stationCr;
    cifsim::ObjectSpec speed;
    speed.index = 0x2001;
    speed.name = "SPEED";
    speed.dataType = cifsim::typeInt16;
    speed.bytes = {0x01, 0xF4};
    cifsim::ObjectSpec table;
    table.index = 0x2002;
    table.name = "TABLE";
    table.objectCode = cifsim::objectArray;
    table.dataType = cifsim::typeUint8;
    table.elements = 10;
    table.bytes = {1, 2, 3};
    cifsim::ObjectSpec label;
    label.index = 0x2003;
    label.name = "LABEL";
    label.dataType = cifsim::typeString;
    // Comes back in the gate's address: 20 is 0x14, the third byte of the 0x20031400 expected for
    // LABEL.
    label.stringLength = 20;
    label.bytes = {'f', 'e', 'e', 'd'};
    station.objects = {speed, table, label};
    plant.stations = {station};
    return plant;
}

struct ObjectNameGates : ::testing::Test {
    InstanceArea area{};
    GateRecord::ParseView gate{};
    CallRecord call{};

    void SetUp() override {
        ResetVirtualClock();
        ClearLog();
        cifsim::ResetCards();
        cifsim::UsePrivateCard(cardNumber, DictionaryPlant());
        // The tables start with 0xFF in each entry, and then only station 3 is filled in.
        // crByLetter and letterByCr map the same pair in opposite directions, so a change to one
        // needs the same change to the other.
        std::memset(area.crByLetter, 0xFF, sizeof area.crByLetter);
        std::memset(area.letterByCr, 0xFF, sizeof area.letterByCr);
        std::memset(area.protocolByCr, 0xFF, sizeof area.protocolByCr);
        std::memset(area.formatByCr, 0xFF, sizeof area.formatByCr);
        std::memset(area.commState, 1, sizeof area.commState);
        area.crByLetter['K'] = stationCr;
        area.letterByCr[stationCr] = 'K';
        area.protocolByCr[stationCr] = '7';
        area.formatByCr[stationCr] = 'N';
        area.cardNumber = cardNumber;
        area.timeoutMs = 100;
        call.area = &area;
        call.instance = 42;
        // The record points at the fixture's own gate, so Single and Block assign a new value to
        // gate in place and the pointer stays good.
        call.params = &gate;
    }

    void TearDown() override { cifsim::ResetCards(); }

    // Overwrites the whole gate so that no result of an earlier parse can pass for a new one, and
    // empties the log so that it holds this call's lines alone.
    int32_t Single(const char* text, int32_t hostType) {
        gate = GateRecord::ParseView{text, 0, hostType, 0, 0, 0, 0, 0, 0};
        ClearLog();
        call.function = functionSingleParse;
        return SingleParse(&call);
    }

    int32_t Block(const char* text, int32_t blockSize) {
        gate = GateRecord::ParseView{text, 0, 0, blockSize, 0, 0, 0, 0, 0};
        ClearLog();
        call.function = functionBlockParse;
        return BlockParse(&call);
    }

    // Counts lookup requests the card accepted for station 3, whatever the station answered: a
    // name it refuses counts as well.
    int LookupsOnTheCard() const {
        int n = 0;
        for (const cifsim::TrafficRecord& r : cifsim::Traffic(cardNumber))
            n += r.kind == cifsim::TrafficKind::Put && r.rc == 0 && r.message.command == cifCommandLookup &&
                 r.message.data[0] == stationCr;
        return n;
    }
};

TEST_F(ObjectNameGates, ResolvedThroughTheDictionary) {
    // The first gate by name also brings the board up, which is why only the last log line is
    // compared here, while the later parses compare the whole log.
    EXPECT_EQ(Single("KO00_SPEED", 0), 0);
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    EXPECT_EQ(int32_t{area.nameInitTried}, 1);
    EXPECT_EQ(gate.cr, stationCr);
    EXPECT_EQ(gate.memtype, 3);
    // Index 0x2001 in the upper half, sub-index 0 in the lower.
    EXPECT_EQ(gate.objAddr, 0x20010000);
    EXPECT_EQ(gate.bit, -1);
    EXPECT_EQ(gate.valueBits, 16);
    ASSERT_FALSE(CapturedLog().empty());
    EXPECT_EQ(CapturedLog().back(), (LogLine{8, "RARUR> Parse() 'SPEED' = Idx 2001h, SubIdx 00h, Type 3"}));

    EXPECT_EQ(Single("KO00_LABEL", 7), 0);
    EXPECT_EQ(gate.memtype, 10);
    EXPECT_EQ(gate.objAddr, 0x20031400);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{8, "RARUR> Parse() 'LABEL' = Idx 2003h, SubIdx 00h, Type 10"}}));

    // A digit in place of the underscore selects a bit: the 4 after sub-index 00 gives bit 4,
    // where the underscore gave -1.
    EXPECT_EQ(Single("KO004SPEED", 6), 0);
    EXPECT_EQ(gate.bit, 4);

    EXPECT_EQ(Block("KO00_TABLE", 10), 0);
    EXPECT_EQ(gate.memtype, 5);
    // For a block on an array, sub-index 00 in the text becomes 1 in the low byte of the address.
    EXPECT_EQ(gate.objAddr, 0x20020001);

    // SPEED twice, LABEL and TABLE: the second SPEED goes to the station again.
    EXPECT_EQ(LookupsOnTheCard(), 4);
}

TEST_F(ObjectNameGates, RefusedByWhatTheDictionarySays) {
    ASSERT_EQ(Single("KO00_SPEED", 0), 0);   // brings the board up
    // The lookup itself succeeds, so the resolved line comes before the refusal; only then does
    // sub-index 1 fail on an object that is not an array.
    EXPECT_EQ(Single("KO01_SPEED", 0), 1);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{8, "RARUR> Parse() 'SPEED' = Idx 2001h, SubIdx 01h, Type 3"},
                                                   {32, "RARUR> Parse() subindex of single object should be 0"}}));

    EXPECT_EQ(Single("KO00_SPEED", 4), 1);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{8, "RARUR> Parse() 'SPEED' = Idx 2001h, SubIdx 00h, Type 3"},
                                                   {32, "RARUR> SingleParse() gt type should be SIGNED 16-BIT"}}));

    EXPECT_EQ(Single("KO00_MISSING", 0), 1);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{
                                 {32, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)"},
                                 {32, "RARUR> Negative Ackowledgement From Remote Partner Failure Data:"},
                                 {32, "RARUR>     ErrClass = 3, ErrCode = 1"},
                                 {32, "RARUR>     AddDetail = 0"},
                                 {32, "RARUR> Parse() obj 'MISSING', subIdx 00h failed (2)"}}));
    // Three lookups of SPEED and one of MISSING; refused gates cost a request too.
    EXPECT_EQ(LookupsOnTheCard(), 4);
}

TEST_F(ObjectNameGates, AFailedBringUpIsNotRepeated) {
    ASSERT_TRUE(cifsim::AddFault(cardNumber, cifsim::CallFault(cifsim::FaultKind::OpenFails, -1)));
    EXPECT_EQ(Single("KO00_SPEED", 0), 1);
    const std::vector<std::string> texts = CapturedTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "RARUR> Parse() ERROR, CIFDEV init failed, parse aborted:\a");
    EXPECT_EQ(texts.back(), "RARUR> gates def. by object name will not be parsed!!");
    // The second gate is refused without a line in the log, so the messages of the failed bring-up
    // appear once and not for each gate.
    EXPECT_EQ(Single("KO00_SPEED", 0), 1);
    EXPECT_TRUE(CapturedLog().empty());
    // A gate by number needs no dictionary and is still parsed with the board down.
    EXPECT_EQ(Single("K301005", 0), 0);
}

}  // namespace
