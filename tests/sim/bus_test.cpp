// The card's one bus within a process (exchanges follow one another in the order they were put,
// a reset frees it), the traffic record's bounds, and a process's memory over a long run.
#include <unistd.h>
#include <cstdio>
#include "sim/bus_timing.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

constexpr uint32_t baud = 187500;

Plant PlantOnTheBus() {
    Plant plant = SmallPlant();
    plant.board.baudRate = baud;
    return plant;
}

TEST_F(SimCard, ExchangesFollowOneAnotherOnTheBusInTheOrderTheyWerePut) {
    Start(PlantOnTheBus());
    const uint64_t block = BusTimeMicros(baud, 8, 8 + 128), word = BusTimeMicros(baud, 8, 10);
    CifMessage first = Read(philipsCr, 27, 0, 64, typeUint16, 1);
    CifMessage second = Read(fmsCr, 100, 0, 1, typeUint16, 2);
    ASSERT_EQ(DevPutMessage(card, &first, 100), 0);
    AdvanceVirtualClock(10);
    ASSERT_EQ(DevPutMessage(card, &second, 100), 0);
    CifMessage reply{};
    ASSERT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.number, 1);
    EXPECT_EQ(NowMicros(), block);
    ASSERT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.number, 2);
    EXPECT_EQ(NowMicros(), block + word);  // not 10 + word: the bus was the first's until then
    // Once the bus is idle a request starts at once, and a reset ends the exchanges under way.
    AdvanceVirtualClock(1000);
    uint64_t idle = NowMicros();
    EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16, 3), reply), 0);
    EXPECT_EQ(NowMicros(), idle + word);
    ASSERT_EQ(DevPutMessage(card, &first, 100), 0);
    ASSERT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), 0);
    uint64_t reset = NowMicros();
    EXPECT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16, 4), reply), 0);
    EXPECT_EQ(reply.number, 4);
    EXPECT_EQ(NowMicros(), reset + word);
}

TEST_F(SimCard, RequestWithoutBaudRateIsAnsweredAtOnceWhateverCameBefore) {
    CifMessage reply{};
    for (uint8_t n = 0; n < 3; ++n) ASSERT_EQ(Exchange(Read(philipsCr, 27, 0, 64, typeUint16, n), reply), 0);
    EXPECT_EQ(NowMicros(), 0u);
}

// The record keeps the latest records only; a shared card keeps none until asked.
TEST_F(SimCard, TrafficRecordKeepsTheLatestAndOnlyWhenAsked) {
    constexpr int exchanges = 3000;  // 6000 records, more than the 4096 kept
    CifMessage reply{};
    for (int n = 0; n < exchanges; ++n) ASSERT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16, static_cast<uint8_t>(n)), reply), 0);
    std::vector<TrafficRecord> traffic = Traffic(card);
    ASSERT_EQ(traffic.size(), 4096u);
    const int firstKept = exchanges - 4096 / 2;
    EXPECT_EQ(traffic.front().kind, TrafficKind::Put);
    EXPECT_EQ(traffic.front().message.number, static_cast<uint8_t>(firstKept));
    EXPECT_EQ(traffic.back().kind, TrafficKind::Get);
    EXPECT_EQ(traffic.back().message.number, static_cast<uint8_t>(exchanges - 1));
    for (size_t i = 1; i < traffic.size(); ++i)
        ASSERT_EQ(traffic[i].message.number, static_cast<uint8_t>(firstKept + static_cast<int>(i) / 2)) << i;

    KeepTraffic(card, false);
    EXPECT_TRUE(Traffic(card).empty());
    ASSERT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16), reply), 0);
    EXPECT_TRUE(Traffic(card).empty());
    KeepTraffic(card, true);
    ASSERT_EQ(Exchange(Read(fmsCr, 100, 0, 1, typeUint16), reply), 0);
    EXPECT_EQ(Traffic(card).size(), 2u);
}

long ResidentKb() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A million exchanges on a card that keeps its record: the ring is full after the first
// thousands, and the process's memory stays where it was then.
TEST_F(SimCard, MemoryStaysFlatOverAMillionExchanges) {
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    CifMessage reply{};
    auto run = [&](int exchanges) {
        for (int n = 0; n < exchanges; ++n) {
            request.number = static_cast<uint8_t>(n);
            if (DevPutMessage(card, &request, 100) != 0 || DevGetMessage(card, sizeof reply, &reply, 100) != 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(run(20000));
    long before = ResidentKb();
    ASSERT_TRUE(run(1000000));
    long after = ResidentKb();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 512) << before << " kB before, " << after << " kB after";
}

}  // namespace
}  // namespace simtest
