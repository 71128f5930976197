// The scan's consumers fed a scan as plain records, without a driver: what each writes for a
// read that went well, one that failed, one left out of its cycle, a write, an overrun, and a
// cycle cut short; and the write queue taking what other threads add.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/zemhost/output/scan_consumers.h"
#include "host/zemhost/scan/scan_write_queue.h"
#include "include/codes.h"

namespace {
constexpr int64_t may1Noon = 1714564800123;   // 2024-05-01T12:00:00.123Z

ScanGate MakeGate(const std::string& name, const std::string& text, bool ready) {
    ScanGate gate;
    gate.name = name;
    std::string why;
    EXPECT_TRUE(ParseGateArg(text, gate.gate.arg, why)) << why;
    gate.gate.ready = ready;
    gate.gate.shape.type = gate.gate.arg.type;
    gate.gate.shape.isBlock = gate.gate.arg.isBlock;
    gate.gate.shape.count = gate.gate.arg.count;
    gate.gate.parsed.cr = 1;
    if (!ready) gate.setUp = GateOutcome{resultRefused, "COMM REF 'Z' not defined"};
    return gate;
}

ScanReading Read(size_t gate, int32_t result, std::vector<int64_t> integers, int64_t elapsedMicros = 2150) {
    ScanReading reading;
    reading.gate = gate;
    reading.outcome.result = result;
    reading.outcome.elapsedMicros = elapsedMicros;
    reading.outcome.elapsedMs = elapsedMicros / 1000;
    reading.hasValue = result == 0;
    reading.value.integers = std::move(integers);
    if (result != 0) reading.outcome.reason = "station not reachable";
    reading.millis = may1Noon;
    return reading;
}

// Three gates, the middle one refused; two cycles and a write after the first.
class ScanConsumers : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zemhost-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        gates = {MakeGate("speed", "A601000:int16", true), MakeGate("bad", "Z999:int16", false),
                 MakeGate("zones", "A303000:int16[2]", true)};
    }
    void TearDown() override {
        std::remove((dir + "/out").c_str());
        rmdir(dir.c_str());
    }
    void Open(OutputTarget& output) {
        std::string why;
        ASSERT_TRUE(OpenOutput(output, OutputSettings{dir + "/out", false}, may1Noon, why)) << why;
    }
    std::string Close(OutputTarget& output) {
        CloseOutput(output);
        std::ifstream in(dir + "/out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The scan: cycle 1 reads both ready gates (zones fails), a write to speed, no overrun;
    // cycle 2 is cut short after speed, which is left out of its cycle, and overran by 7 ms.
    void Feed(ScanConsumer& consumer) {
        consumer.OnSetUp(ScanSetUp{gates, 100, 2});
        ScanCycle first{1, may1Noon, 5, true, {Read(0, 0, {-1350}), Read(2, resultError, {})}};
        consumer.OnCycle(first);
        ScanWrite write;
        write.cycle = 1;
        write.gate = 0;
        write.exchanged = true;
        write.hasValue = true;
        write.value.integers = {42};
        write.millis = may1Noon;
        write.summary = "write speed = 42: done";
        consumer.OnWrite(write);
        consumer.OnCycleEnd(ScanCycleEnd{1, may1Noon, 60, 100, 0});
        ScanReading skipped = Read(0, resultError, {});
        skipped.exchanged = false;
        ScanCycle second{2, may1Noon, 107, false, {skipped}};
        consumer.OnCycle(second);
        consumer.OnCycleEnd(ScanCycleEnd{2, may1Noon, 107, 100, 7});
    }
    std::string dir;
    std::vector<ScanGate> gates;
};

TEST_F(ScanConsumers, RecordsHoldEachReadWriteAndOverrun) {
    OutputTarget output;
    Open(output);
    RecordsConsumer records(output, ScanFormat::Csv);
    Feed(records);
    EXPECT_EQ(Close(output),
              "time,cycle,event,name,address,type,status,value,reason\n"
              "2024-05-01T12:00:00.123Z,1,read,speed,A601000,int16,ok,-1350,\n"
              "2024-05-01T12:00:00.123Z,1,read,zones,A303000,int16[2],error,,station not reachable\n"
              "2024-05-01T12:00:00.123Z,1,write,speed,A601000,int16,ok,42,\n"
              "2024-05-01T12:00:00.123Z,2,read,speed,A601000,int16,skipped,,station not reachable\n"
              "2024-05-01T12:00:00.123Z,2,overrun,,,,ok,7,\"the cycle took 107 ms, the interval is 100 ms\"\n");
}

TEST_F(ScanConsumers, WideRowsLeaveTheGatesNotReadEmpty) {
    OutputTarget output;
    Open(output);
    WideConsumer wide(output);
    Feed(wide);
    EXPECT_EQ(Close(output),
              "time,cycle,speed,zones[0],zones[1],failed,skipped,overrun_ms\n"
              "2024-05-01T12:00:00.123Z,1,-1350,,,zones,,0\n"
              "2024-05-01T12:00:00.123Z,2,,,,zones,speed,7\n");
}

// A gate left out of its cycle was not asked of its station; the write counts as one.
TEST_F(ScanConsumers, StatisticsCountTheExchangesDone) {
    OutputTarget output;
    Open(output);
    StatisticsConsumer statistics(output, ScanFormat::Csv);
    Feed(statistics);
    std::vector<GateCounts> counts = statistics.CollectCounts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].name, "speed");
    EXPECT_EQ(counts[0].counts.reads, 1);
    EXPECT_EQ(counts[0].counts.writes, 1);
    EXPECT_EQ(counts[1].name, "zones");
    EXPECT_EQ(counts[1].counts.reads, 1);
    EXPECT_EQ(counts[1].counts.readFailures, 1);
    Close(output);
}

// Two consumers take the same steps in their order: the table shows the statistics'
// counts of the cycle it draws.
TEST_F(ScanConsumers, TheTableShowsTheCountsOfItsCycle) {
    OutputTarget output;
    Open(output);
    StatisticsConsumer statistics(output, ScanFormat::Table);
    TableConsumer table(output, statistics, false);
    struct ::ScanConsumers both;
    both.consumers = {&statistics, &table};
    Feed(both);
    std::string text = Close(output);
    EXPECT_EQ(text.rfind("bad (Z999:int16) refused: COMM REF 'Z' not defined\ncycle 1 of 2", 0), 0u) << text;
    // The mean of the read's 2.15 ms and the write's 0 ms, to a tenth of a millisecond.
    EXPECT_NE(text.find("speed  A601000  int16     2/0 1.1 ms  -1350\n"), std::string::npos) << text;
    EXPECT_NE(text.find("after cycle 1: write speed = 42: done\n"), std::string::npos) << text;
    // The second cycle's reading of speed was left out: its reason shows, its counts stay.
    EXPECT_NE(text.find("speed  A601000  int16     2/0 1.1 ms  error: station not reachable\n"), std::string::npos)
        << text;
    // The cycle was cut short before zones: its error of cycle 1 is not shown as current.
    EXPECT_NE(text.find("zones  A303000  int16[2]  1/1 2.1 ms  not read in this cycle (the scan was stopped before it)\n"),
              std::string::npos)
        << text;
}

TEST(ScanWriteQueue, TakesWhatOtherThreadsAddInOrder) {
    ScanWriteQueue queue;
    std::thread adder([&queue] {
        for (size_t i = 0; i < 100; ++i) PushScanWrite(queue, ScanWriteRequest{i, "g", std::to_string(i)});
    });
    std::vector<ScanWriteRequest> taken;
    while (taken.size() < 100) {
        std::vector<ScanWriteRequest> more = TakeScanWrites(queue);
        taken.insert(taken.end(), more.begin(), more.end());
    }
    adder.join();
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].gate, i);
    EXPECT_TRUE(TakeScanWrites(queue).empty());
}
}   // namespace
