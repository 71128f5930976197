// A host's day with one instance, end to end through ZemMain on the simulated card: cold
// start from an initialization file, gates of every family set up, read and written, a CR
// marked down and up through its comm-state gate, a station that hangs until it is aborted
// and comes back after a warm start, and the end of the instance.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_clock.h"
#include "zem_main.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/log_line_print.h"
#include "tests/support/zem_call.h"

namespace {

// Instance numbers name machine-wide mutexes: one per test case, since ctest runs the cases
// side by side, another set per layout, since an i686 process refuses the mutex of an x86-64
// one, and none that other suites use (the entry tests take the 40s, end-to-end the 70s and 80s).
constexpr int32_t instanceBase = sizeof(void*) == 8 ? 20 : 30;
const char* const caseNames[] = {"EveryGateReadsAndWrites", "CommStateGateMarksACrDownAndUp",
                                 "HangingStationComesBackAfterAWarmStart", "EndedInstanceRefusesReads",
                                 "PhilipsAndBitBlocks"};

int32_t InstanceOfThisCase() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (int32_t i = 0; i < 5; ++i)
        if (name == caseNames[i]) return instanceBase + i;
    return instanceBase + 9;
}
constexpr unsigned short card = 1;
constexpr uint8_t fmsCr = 1;   // letter A: FMS, plain format, most significant byte first
constexpr uint8_t fdlCr = 2;   // letter B: FDL, Siemens format, most significant byte first
constexpr uint8_t philipsCr = 3;   // letter P: FMS, Philips format, most significant byte first

const char initFile[] =
    "CARD=1\n"
    "SWAP=0\n"
    "CONVERT=1\n"
    "A = 1, 7, N, 0, 1\n"
    "B = 2, 2, S, 0, 1\n"
    "P = 3, 7, P, 0, 1\n";

cifsim::ObjectSpec Simple(uint16_t index, uint8_t type, std::vector<uint8_t> bytes, const char* name = "") {
    cifsim::ObjectSpec o;
    o.index = index;
    o.name = name;
    o.dataType = type;
    o.bytes = std::move(bytes);
    return o;
}

cifsim::Plant DayPlant() {
    cifsim::StationSpec fms;
    fms.cr = fmsCr;
    fms.objects = {
        Simple(10, cifsim::typeUint16, {0x12, 0x34}),
        Simple(11, cifsim::typeInt8, {0x80}),
        Simple(12, cifsim::typeInt32, {0x12, 0x34, 0x56, 0x78}),
        Simple(13, cifsim::typeUint16, {0x00, 0xF0}),
        Simple(40, cifsim::typeUint16, {0x01, 0xF4}, "SPEED"),
    };
    cifsim::ObjectSpec text = Simple(20, cifsim::typeString, {'H', 'E', 'L', 'L', 'O', 'W', 'O', 'R', 'L', 'D'});
    text.stringLength = 10;
    cifsim::ObjectSpec words = Simple(30, cifsim::typeUint16, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x80, 0x00});
    words.objectCode = cifsim::objectArray;
    words.elements = 4;
    cifsim::ObjectSpec bits = Simple(31, cifsim::typeUint8, {1, 2, 3, 4, 5, 6, 7, 8});
    bits.objectCode = cifsim::objectArray;
    bits.elements = 8;
    fms.objects.push_back(text);
    fms.objects.push_back(words);
    fms.objects.push_back(bits);

    // A Philips group's word block: 128 bytes at the index ending in 7.
    cifsim::StationSpec philips;
    philips.cr = philipsCr;
    philips.format = cifsim::Format::Philips;
    cifsim::ObjectSpec group = Simple(17, cifsim::typeUint8, {1, 2, 3, 4, 5, 6, 7, 8});
    group.objectCode = cifsim::objectArray;
    group.elements = 128;
    philips.objects = {group};

    cifsim::StationSpec fdl;
    fdl.cr = fdlCr;
    fdl.protocol = cifsim::Protocol::Fdl;
    fdl.format = cifsim::Format::Siemens;
    fdl.objects = {Simple(5, cifsim::typeFloat, {0x01, 0x40, 0x00, 0x00})};

    cifsim::Plant plant;
    plant.stations = {fms, fdl, philips};
    return plant;
}

// One gate as the host keeps it: what the parse view returned and its value buffer.
struct HostGate {
    GateRecord::ExchangeView view{};
    alignas(4) uint8_t value[256] = {};   // room for the largest block, 236 bytes

    uint16_t Word(int i) const { return static_cast<uint16_t>(value[2 * i] | value[2 * i + 1] << 8); }
    void SetWord(int i, uint16_t w) {
        value[2 * i] = static_cast<uint8_t>(w);
        value[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    uint32_t Long() const { uint32_t v; std::memcpy(&v, value, 4); return v; }
    float Float() const { float f; std::memcpy(&f, value, 4); return f; }
    void SetFloat(float f) { std::memcpy(value, &f, 4); }
};

class HostDay : public ::testing::Test {
protected:
    InstanceArea area{};
    int32_t instance = 0;
    ScratchDir dir;

    void SetUp() override {
        instance = InstanceOfThisCase();
        ResetVirtualClock();
        cifsim::ResetCards();
        ASSERT_TRUE(cifsim::UsePrivateCard(card, DayPlant()));
        char fileName[16];
        std::snprintf(fileName, sizeof fileName, "RARUR%02d.INT", static_cast<int>(instance));
        dir.Write(fileName, initFile);

        StartParams start{};
        start.startTimeout = 10;   // 100 ms
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
        ClearLog();
    }

    void TearDown() override {
        Call(functionEndZem, nullptr);
        UnlinkInstanceMutex(instance);
        cifsim::ResetCards();
    }

    int32_t Call(int32_t function, void* params) {
        return CallZem(area, instance, function, params);
    }

    // SingleParse or BlockParse, then the exchange view the host keeps for the gate.
    HostGate Gate(const char* text, int32_t hostTypeOrSize, bool block = false) {
        GateRecord::ParseView parse{};
        parse.addressText = text;
        parse.hostType = hostTypeOrSize;
        parse.blockSize = hostTypeOrSize;
        EXPECT_EQ(Call(block ? functionBlockParse : functionSingleParse, &parse), resultDone) << text;
        HostGate gate;
        gate.view.cr = parse.cr;
        gate.view.memtype = parse.memtype;
        gate.view.objAddr = parse.objAddr;
        gate.view.bit = parse.bit;
        gate.view.count = block ? hostTypeOrSize : 1;
        gate.view.value = gate.value;
        return gate;
    }

    int32_t Read(HostGate& g, bool block = false) { return Call(block ? functionBlockRead : functionSingleRead, &g.view); }
    int32_t Write(HostGate& g, bool block = false) { return Call(block ? functionBlockWrite : functionSingleWrite, &g.view); }
    static size_t Requests() { return cifsim::Traffic(card).size(); }
};

TEST_F(HostDay, EveryGateReadsAndWrites) {
    HostGate word = Gate("A601000", hostTypeInt16a);
    HostGate signedByte = Gate("A201100", hostTypeInt16a);
    HostGate longValue = Gate("A401200", hostTypeInt32a);
    HostGate bit = Gate("A6013000", hostTypeDigital);
    HostGate text = Gate("AS0200005", hostTypeString);
    HostGate speed = Gate("AO00_SPEED", hostTypeInt16a);
    HostGate real = Gate("B800500", hostTypeFloat);
    HostGate block = Gate("A603000", 4, true);

    ASSERT_EQ(Read(word), resultDone);   // the first exchange brings the board up
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    ClearLog();
    EXPECT_EQ(word.Word(0), 0);
    EXPECT_EQ(word.Word(1), 0x1234);
    ASSERT_EQ(Read(signedByte), resultDone);
    EXPECT_EQ(signedByte.Word(1), 0xFF80);
    ASSERT_EQ(Read(longValue), resultDone);
    EXPECT_EQ(longValue.Long(), 0x12345678u);
    ASSERT_EQ(Read(bit), resultDone);
    EXPECT_EQ(bit.Word(1), 0);
    ASSERT_EQ(Read(text), resultDone);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.value), "HELLO");
    ASSERT_EQ(Read(speed), resultDone);
    EXPECT_EQ(speed.Word(1), 500);
    ASSERT_EQ(Read(real), resultDone);
    EXPECT_EQ(real.Float(), 1.0f);
    ASSERT_EQ(Read(block, true), resultDone);
    EXPECT_EQ((std::vector<uint16_t>{block.Word(0), block.Word(1), block.Word(2), block.Word(3)}),
              (std::vector<uint16_t>{1, 2, 3, 0x8000}));

    word.SetWord(1, 0xBEEF);
    EXPECT_EQ(Write(word), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fmsCr, 10), (std::vector<uint8_t>{0xBE, 0xEF}));
    std::memcpy(longValue.value, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(Write(longValue), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fmsCr, 12), (std::vector<uint8_t>{4, 3, 2, 1}));
    bit.SetWord(1, 1);
    EXPECT_EQ(Write(bit), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fmsCr, 13), (std::vector<uint8_t>{0x00, 0xF1}));
    EXPECT_EQ(bit.Word(1), 1);
    EXPECT_EQ(bit.view.bit, 0);
    std::strcpy(reinterpret_cast<char*>(text.value), "AB");
    EXPECT_EQ(Write(text), resultDone);
    std::vector<uint8_t> stored = cifsim::GetBytes(card, fmsCr, 20);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 5), (std::vector<uint8_t>{'A', 'B', 0, 0, 0}));
    real.SetFloat(100.0f);
    EXPECT_EQ(Write(real), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fdlCr, 5), (std::vector<uint8_t>{0x07, 0x64, 0x00, 0x00}));
    for (int k = 0; k < 4; ++k) block.SetWord(k, static_cast<uint16_t>(0x0101 * (k + 1)));
    EXPECT_EQ(Write(block, true), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fmsCr, 30), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(block.view.count, 4);

    EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(HostDay, PhilipsAndBitBlocks) {
    HostGate longs = Gate("P401000", 32, true);
    EXPECT_EQ(ObjIndex(longs.view.objAddr), 17u);
    ASSERT_EQ(Read(longs, true), resultDone);   // brings the board up
    ClearLog();
    // Consecutive elements overlap by two bytes.
    uint32_t first, second;
    std::memcpy(&first, longs.value, 4);
    std::memcpy(&second, longs.value + 4, 4);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(second, 0x03040506u);

    // Eight bits packed into one byte; the other value bytes of the request go out cleared.
    HostGate bits = Gate("A5031000", 8, true);
    bits.SetWord(0, 0x00A5);
    ASSERT_EQ(Write(bits, true), resultDone);
    EXPECT_EQ(cifsim::GetBytes(card, fmsCr, 31), (std::vector<uint8_t>{0xA5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(HostDay, CommStateGateMarksACrDownAndUp) {
    HostGate state = Gate("$01commstate", 0);
    HostGate autoCheck = Gate("$AUTOCHECKCOMMSTATE", 0);
    HostGate word = Gate("A601000", hostTypeInt16a);

    ASSERT_EQ(Read(state), resultDone);   // before the board is up
    EXPECT_EQ(state.Word(1), 1);
    state.SetWord(1, 0);
    ASSERT_EQ(Write(state), resultDone);
    ASSERT_EQ(Read(state), resultDone);
    EXPECT_EQ(state.Word(1), 0);

    ASSERT_EQ(Read(word), resultRefused);
    ASSERT_EQ(Write(word), resultRefused);
    EXPECT_EQ(Requests(), 0u);

    state.SetWord(1, 2);
    EXPECT_EQ(Write(state), resultRefused);
    state.SetWord(1, 1);
    ASSERT_EQ(Write(state), resultDone);
    ASSERT_EQ(Read(word), resultDone);
    EXPECT_EQ(word.Word(1), 0x1234);

    // The card knows the station as up; a refresh puts the entry back after it was set down.
    state.SetWord(1, 0);
    ASSERT_EQ(Write(state), resultDone);
    ASSERT_EQ(Read(autoCheck), resultDone);
    EXPECT_EQ(autoCheck.Word(1), 0);
    ASSERT_EQ(Read(state), resultDone);
    EXPECT_EQ(state.Word(1), 1);
    cifsim::SetConnected(card, fmsCr, false);
    ASSERT_EQ(Read(autoCheck), resultDone);
    ASSERT_EQ(Read(state), resultDone);
    EXPECT_EQ(state.Word(1), 0);
    EXPECT_EQ(Read(word), resultRefused);
}

TEST_F(HostDay, HangingStationComesBackAfterAWarmStart) {
    HostGate word = Gate("A601000", hostTypeInt16a);
    ASSERT_EQ(Read(word), resultDone);
    cifsim::FaultSpec hang;
    hang.kind = cifsim::FaultKind::NoReply;
    hang.span = cifsim::FaultSpan::UntilAbort;
    hang.cr = fmsCr;
    ASSERT_TRUE(cifsim::AddFault(card, hang));
    cifsim::SetBytes(card, fmsCr, 10, {0x56, 0x78});
    ClearLog();
    ResetVirtualClock();
    word.SetWord(1, 0x1111);

    EXPECT_EQ(Read(word), resultError);
    EXPECT_EQ(word.Word(1), 0x1111);
    // The driver's own abort after the timeout ends the hang, but the station takes its time
    // to set the connection up again, longer than the ten attempts last.
    std::vector<std::string> expected = {"RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
                                         "RARUR> Abort sent !", "RarUR> Fail to send req retry 0"};
    for (const char* retry :
         {"RarUR> Fail to send req retry 1", "RarUR> Fail to send req retry 2", "RarUR> Fail to send req retry 3",
          "RarUR> Fail to send req retry 4", "RarUR> Fail to send req retry 5", "RarUR> Fail to send req retry 6",
          "RarUR> Fail to send req retry 7", "RarUR> Fail to send req retry 8", "RarUR> Fail to send req retry 9"}) {
        expected.insert(expected.end(), {"RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)",
                                         "RARUR> Connection Not Established Failure Data:", "RARUR>    ErrCode = 2",
                                         "RARUR>...CR=1 ObjIdx=10 SubIdx=0 Type=6 Srv=130", retry});
    }
    EXPECT_EQ(CapturedTexts(), expected);
    EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>(10, 50));

    WarmStartParams warm{fmsCr};
    ClearLog();
    ResetVirtualClock();
    EXPECT_EQ(Call(functionWarmStart, &warm), resultDone);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR: WarmStart() Sedning abort to station 1"},
                                                   {32, "RARUR> Abort sent !"}}));
    EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>{2000});

    ASSERT_EQ(Read(word), resultDone);
    EXPECT_EQ(word.Word(1), 0x5678);
}

TEST_F(HostDay, EndedInstanceRefusesReads) {
    HostGate word = Gate("A601000", hostTypeInt16a);
    ASSERT_EQ(Read(word), resultDone);
    ASSERT_EQ(Call(functionEndZem, nullptr), resultDone);
    ClearLog();
    size_t before = Requests();
    EXPECT_EQ(Read(word), resultRefused);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR> ZemMain, function 5 call after shut down !"}}));
    EXPECT_EQ(Requests(), before);

    // A new cold start makes the instance usable again.
    StartParams start{};
    start.startTimeout = 10;
    ASSERT_EQ(Call(functionColdStart, &start), resultDone);
    EXPECT_EQ(Read(word), resultDone);
    EXPECT_EQ(word.Word(1), 0x1234);
}

}  // namespace
