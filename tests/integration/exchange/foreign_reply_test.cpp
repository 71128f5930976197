// Replies that belong to another request, met by reads through ZemMain on the simulated card: a
// write's reply left queued under the number the next read gets, and a very late reply whose
// number the counter comes round to after many requests were given up on. The read returns
// the station's value or fails; it never returns the other request's.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/zem_call.h"
#include "zem_main.h"

namespace {

// Instance numbers of this file: one per word size (their mutexes differ in layout).
constexpr int32_t instance = sizeof(void*) == 8 ? 61 : 63;
constexpr unsigned short card = 1;
constexpr uint8_t cr = 1;
constexpr uint16_t writtenIndex = 10, readIndex = 11, blockIndex = 30, deadIndex = 12;

cifsim::Plant ThreeObjectPlant() {
    cifsim::StationSpec fms;
    fms.cr = cr;
    fms.reconnectMs = 0;
    cifsim::ObjectSpec words{.index = blockIndex,
                             .objectCode = cifsim::objectArray,
                             .dataType = cifsim::typeUint16,
                             .elements = 2,
                             .bytes = {0, 7, 0, 8}};
    fms.objects = {{.index = writtenIndex, .dataType = cifsim::typeUint16, .bytes = {0x12, 0x34}},
                   {.index = readIndex, .dataType = cifsim::typeUint16, .bytes = {0x00, 0x01}},
                   {.index = deadIndex, .dataType = cifsim::typeUint16, .bytes = {0x00, 0x00}},
                   words};
    cifsim::Plant plant;
    plant.stations = {fms};
    return plant;
}

struct HostGate {
    GateRecord::ExchangeView view{};
    alignas(4) uint8_t value[8] = {};
    uint16_t Slot(int k) const { return static_cast<uint16_t>(value[2 * k] | value[2 * k + 1] << 8); }
};

class ForeignReply : public ::testing::Test {
protected:
    InstanceArea area{};
    ScratchDir dir;

    void SetUp() override {
        ResetVirtualClock();
        cifsim::ResetCards();
        ASSERT_TRUE(cifsim::UsePrivateCard(card, ThreeObjectPlant()));
        char fileName[16];
        std::snprintf(fileName, sizeof fileName, "RARUR%02d.INT", static_cast<int>(instance));
        dir.Write(fileName, "CARD=1\nA = 1, 7, N, 0, 0\n");
        UnlinkInstanceMutex(instance);
        StartParams start{};
        start.startTimeout = 10;   // 100 ms
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
    }

    void TearDown() override {
        if (area.shutDown == 0) Call(functionEndZem, nullptr);
        UnlinkInstanceMutex(instance);
        cifsim::ResetCards();
    }

    int32_t Call(int32_t function, void* params) { return CallZem(area, instance, function, params); }

    HostGate Gate(const char* text, int32_t hostTypeOrSize, bool block) {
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
};

// A write's reply carries the next number and its get fails, so the reply stays queued under
// the number the read then gets: length 8, no value bytes.
TEST_F(ForeignReply, WriteReplyLeftQueuedIsNotTheNextReadsValue) {
    struct Case {
        const char* what;
        const char* text;
        int32_t hostTypeOrSize;
        bool block;
        std::vector<uint16_t> station;   // the host slots the station's value gives
    };
    const Case cases[] = {
        {"single read", "A601100", hostTypeInt16a, false, {0, 1}},
        {"block read", "A603000", 2, true, {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        HostGate written = Gate("A601000", hostTypeInt16a, false);
        HostGate read = Gate(c.text, c.hostTypeOrSize, c.block);
        ASSERT_EQ(Call(functionSingleRead, &written.view), resultDone);   // the board up

        cifsim::FaultSpec wrongNumber{
            .kind = cifsim::FaultKind::WrongNumber, .span = cifsim::FaultSpan::Count, .services = cifsim::serviceWrite};
        ASSERT_TRUE(cifsim::AddFault(card, wrongNumber));
        ASSERT_TRUE(cifsim::AddFault(card, cifsim::CallFault(cifsim::FaultKind::GetFails, -2)));
        written.value[2] = 0x21;
        written.value[3] = 0x43;
        EXPECT_EQ(Call(functionSingleWrite, &written.view), resultError);
        ClearLog();

        std::memset(read.value, 0xEE, sizeof read.value);
        int32_t result = Call(c.block ? functionBlockRead : functionSingleRead, &read.view);
        EXPECT_EQ(result, resultDone) << "the retries go on to the read's own answer";
        for (size_t k = 0; k < c.station.size(); ++k) EXPECT_EQ(read.Slot(static_cast<int>(k)), c.station[k]) << k;
        const std::vector<std::string> log = CapturedTexts();
        EXPECT_EQ(log.empty() ? "" : log[0], "RARUR> Reply from CIF too short for the request (8 data bytes, " +
                                                 std::to_string(c.block ? 12 : 10) + " needed), aborting CR!");
    }
}

// A read's reply comes 3.2 s late and the station delivers it after the abort. Twenty writes to a
// dead object are given up on meanwhile; the counter then comes round to the late reply's number
// just as it arrives.
TEST_F(ForeignReply, VeryLateReplyIsNotTakenWhenItsNumberComesRound) {
    HostGate late = Gate("A601000", hostTypeInt16a, false);
    HostGate other = Gate("A601100", hostTypeInt16a, false);
    HostGate dead = Gate("A601200", hostTypeInt16a, false);
    ASSERT_EQ(Call(functionSingleRead, &other.view), resultDone);   // the board up
    ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::DeliverAfterAbort}));
    ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::LateReply,
                                        .span = cifsim::FaultSpan::Count,
                                        .index = writtenIndex,
                                        .delayMs = 3200}));
    ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::NoReply, .index = deadIndex}));

    const uint8_t lateNumber = area.msgCounter;
    ASSERT_EQ(Call(functionSingleRead, &late.view), resultDone) << "its retry is answered in time";
    EXPECT_EQ(late.Slot(1), 0x1234);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(functionSingleWrite, &dead.view), resultError) << i;
    // Reads of the other gate until the counter stands at the late number, all before the late
    // reply arrives.
    for (int i = 0; i < 300 && area.msgCounter != lateNumber; ++i)
        ASSERT_EQ(Call(functionSingleRead, &other.view), resultDone) << i;
    ASSERT_EQ(area.msgCounter, lateNumber);
    ASSERT_EQ(cifsim::QueuedReplies(card), 1) << "the late reply is still on its way";
    AdvanceVirtualClock(4'000'000);

    std::memset(other.value, 0xEE, sizeof other.value);
    ClearLog();
    EXPECT_EQ(Call(functionSingleRead, &other.view), resultDone);
    EXPECT_EQ(other.Slot(1), 1) << "the station's value, not the late reply's";
    EXPECT_EQ(CapturedTexts(),
              (std::vector<std::string>{"RARUR> Late reply from CIF to an earlier request dropped, number=" +
                                        std::to_string(lateNumber) + " f=0"}));
}

}   // namespace
