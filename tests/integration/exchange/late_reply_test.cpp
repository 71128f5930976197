// A reply that comes late, once, on the simulated card, through ZemMain as a host's scan meets
// it: the read that met it fails one attempt, its next attempt and every later exchange succeed
// with the right values, whether the station cancels the aborted read's reply or delivers it.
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
#include "tests/support/zem_call.h"

namespace {

// Instance numbers of this file: 10 on x86-64, 15 on i686 (their mutexes differ in layout).
constexpr int32_t instance = sizeof(void*) == 8 ? 25 : 27;
constexpr unsigned short card = 1;
constexpr uint8_t cr = 1;

cifsim::Plant TwoGatePlant() {
    cifsim::StationSpec fms;
    fms.cr = cr;
    fms.reconnectMs = 0;
    fms.objects = {{.index = 10, .dataType = cifsim::typeUint16, .bytes = {0x12, 0x34}},
                   {.index = 11, .dataType = cifsim::typeUint16, .bytes = {0x56, 0x78}}};
    cifsim::Plant plant;
    plant.stations = {fms};
    return plant;
}

class LateReply : public ::testing::Test {
protected:
    InstanceArea area{};
    ScratchDir dir;

    void SetUp() override {
        ResetVirtualClock();
        cifsim::ResetCards();
        ASSERT_TRUE(cifsim::UsePrivateCard(card, TwoGatePlant()));
        char fileName[16];
        std::snprintf(fileName, sizeof fileName, "RARUR%02d.INT", static_cast<int>(instance));
        dir.Write(fileName, "CARD=1\nA = 1, 7, N, 0, 0\n");
        UnlinkMutex();
        StartParams start{};
        start.startTimeout = 10;   // 100 ms
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
        ClearLog();
    }

    void TearDown() override {
        if (area.shutDown == 0) Call(functionEndZem, nullptr);
        UnlinkMutex();
        cifsim::ResetCards();
    }

    static void UnlinkMutex() {
        UnlinkInstanceMutex(instance);
    }

    int32_t Call(int32_t function, void* params) {
        return CallZem(area, instance, function, params);
    }
};

struct Gate {
    GateRecord::ExchangeView view{};
    alignas(4) uint8_t value[4] = {};
    uint16_t Word() const { return static_cast<uint16_t>(value[2] | value[3] << 8); }
};

TEST_F(LateReply, CostsOneAttemptAndNeverAValue) {
    struct Case {
        const char* what;
        bool delivers;
        std::vector<std::string> laterLog;   // what the cycles after the first read log
        std::vector<std::string> endLog;
    };
    const std::vector<std::string> ended = {"RARUR> EndZem() exited board successfuly",
                                            "RARUR> EndZem() closed CIF driver successfuly"};
    std::vector<std::string> endAfterDrop = {"RARUR> EndZem() 1 stale replies from CIF dropped by the instance"};
    endAfterDrop.insert(endAfterDrop.end(), ended.begin(), ended.end());
    const Case cases[] = {
        {"station cancels the aborted read's reply", false, {}, ended},
        {"station delivers it after the abort", true,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=1 f=0"}, endAfterDrop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Gate gates[2];
        const char* texts[2] = {"A601000", "A601100"};
        for (int g = 0; g < 2; ++g) {
            GateRecord::ParseView parse{};
            parse.addressText = texts[g];
            parse.hostType = hostTypeInt16a;
            ASSERT_EQ(Call(functionSingleParse, &parse), resultDone);
            gates[g].view.cr = parse.cr;
            gates[g].view.memtype = parse.memtype;
            gates[g].view.objAddr = parse.objAddr;
            gates[g].view.bit = parse.bit;
            gates[g].view.count = 1;
            gates[g].view.value = gates[g].value;
        }
        // The board comes up with a first read of the second gate; then the fault.
        ASSERT_EQ(Call(functionSingleRead, &gates[1].view), resultDone);
        cifsim::FaultSpec late;
        late.kind = cifsim::FaultKind::LateReply;
        late.span = cifsim::FaultSpan::Count;
        late.index = 10;
        late.delayMs = 300;
        ASSERT_TRUE(cifsim::AddFault(card, late));
        if (c.delivers) ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::DeliverAfterAbort}));
        ClearLog();

        ASSERT_EQ(Call(functionSingleRead, &gates[0].view), resultDone);
        EXPECT_EQ(gates[0].Word(), 0x1234);
        EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
            "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", "RARUR> Abort sent !",
            "RarUR> Fail to send req retry 0"}));
        ClearLog();
        // Twelve cycles 100 ms apart: the late reply is due in the third.
        for (int cycle = 0; cycle < 12; ++cycle) {
            for (Gate& g : gates) {
                std::memset(g.value, 0xEE, sizeof g.value);
                EXPECT_EQ(Call(functionSingleRead, &g.view), resultDone) << "cycle " << cycle;
            }
            EXPECT_EQ(gates[0].Word(), 0x1234) << "cycle " << cycle;
            EXPECT_EQ(gates[1].Word(), 0x5678) << "cycle " << cycle;
            AdvanceVirtualClock(100'000);
        }
        EXPECT_EQ(CapturedTexts(), c.laterLog);
        EXPECT_EQ(cifsim::QueuedReplies(card), 0);
        ClearLog();
        EXPECT_EQ(Call(functionEndZem, nullptr), resultDone);
        EXPECT_EQ(CapturedTexts(), c.endLog);
    }
}

}  // namespace
