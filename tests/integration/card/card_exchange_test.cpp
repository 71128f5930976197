// The card functions against the simulated card, on the virtual clock.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "card/bring_up.h"
#include "card/lookup.h"
#include "card/request.h"
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "platform/named_mutex.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr unsigned short simCard = 2;
// Limits the wait for a reply and also sets the pause between two checks of the token ring. The
// delays injected below are chosen against it: 150 ms is too late for a read.
constexpr int32_t timeoutMs = 100;
constexpr uint8_t fmsCr = 5;
// No station of the plant has this number; it stands for an absent one in the ring test.
constexpr uint8_t fdlCr = 6;
constexpr uint16_t speedIndex = 20;

cifsim::Plant TestPlant(uint32_t ringDelayMs = 0) {
    cifsim::Plant plant;
    plant.board.ringDelayMs = ringDelayMs;
    cifsim::StationSpec fms;
    fms.cr = fmsCr;
    // Has no name, so it can be reached by index only. The value is stored high byte first, and
    // the tests expect it in the reply in the same order.
    fms.objects.push_back({.index = 10, .name = "", .dataType = cifsim::typeUint16, .bytes = {0x12, 0x34}});
    fms.objects.push_back({.index = speedIndex, .name = "SPEED", .dataType = cifsim::typeUint16, .bytes = {0, 7}});
    plant.stations.push_back(fms);
    return plant;
}

class CardOnSimulator : public ::testing::Test {
protected:
    InstanceArea area{};
    CallRecord call{};

    std::string mutexName = "rarur-cardtest-" + std::to_string(getpid());

    // The instance mutex carries the record of the requests given up on, shared by the
    // instance's processes; this process's own name keeps parallel runs apart.
    void SetUp() override {
        // Removes a record left under this name, by an earlier case or an earlier process with the
        // same id, so that no request number counts as given up on from the start.
        shm_unlink(("/" + mutexName).c_str());
        // Must come before the mutex is stored: Start zeroes the whole area and would wipe the
        // handle.
        Start(TestPlant());
        MutexHandle mutex = CreateNamedMutex(mutexName.c_str());
        ASSERT_NE(mutex, nullptr);
        area.mutex = mutex;
    }
    void TearDown() override {
        CloseNamedMutex(area.mutex);
        shm_unlink(("/" + mutexName).c_str());
        cifsim::ResetCards();
    }

    // Puts in a new card and an area with one known station. A test may call it again to replace
    // the plant that SetUp chose.
    void Start(const cifsim::Plant& plant) {
        cifsim::ResetCards();
        ResetVirtualClock();
        ClearLog();
        ASSERT_TRUE(cifsim::UsePrivateCard(simCard, plant));
        std::memset(&area, 0, sizeof area);
        // Comes after the zeroing, since zero is not the mark of an undefined entry here. Only the
        // FMS station then gets a protocol.
        std::memset(area.protocolByCr, undefinedEntry, tableSize);
        std::memset(area.formatByCr, undefinedEntry, tableSize);
        // Each station starts out marked as up, so a 0 found later must have been written by a
        // refresh of the states.
        std::memset(area.commState, 1, tableSize);
        area.protocolByCr[fmsCr] = protocolFms;
        area.timeoutMs = timeoutMs;
        area.cardNumber = simCard;
        call.area = &area;
    }

    // Clears the log and the traffic, so the tests count only their own exchanges. The list of
    // driver sleeps is kept: its first entry is still the 5000 ms pause of the bring-up.
    void BringUp() {
        ASSERT_EQ(InitCifDev(&area), resultDone);
        ClearLog();
        cifsim::ClearTraffic(simCard);
    }

    // Builds by hand the view that a parse would fill. Index 10 gives objAddr 0x000A0000, with
    // sub-index 0 in the lower half. The shift is done on an unsigned 32-bit value because an
    // index from 0x8000 up would overflow a signed int.
    static GateRecord::ExchangeView Gate(uint8_t cr, uint16_t index, int32_t memtype) {
        GateRecord::ExchangeView gate{};
        gate.cr = cr;
        gate.objAddr = static_cast<int32_t>(uint32_t{index} << 16);
        gate.memtype = memtype;
        gate.count = 1;
        gate.bit = -1;
        return gate;
    }
};

TEST_F(CardOnSimulator, BringUpDescribesTheBoard) {
    // Called directly and not through BringUp, which would clear the log this test compares.
    EXPECT_EQ(InitCifDev(&area), resultDone);
    int32_t ready = area.boardReady;
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
        "================================================",
        "RARUR> Driver Version: CIFSIM V1.000",
        "RARUR> Board Information for card Number 2:",
        "RARUR>       Available: 1",
        "RARUR>       Physical Address: d2000",   // the entry of card 2
        "RARUR>       IRQ Number: 5",
        "------------------------------------------------",
        "RARUR> Version Information:",
        "RARUR>         Date         : 20261218",
        "RARUR>         Device Number: 111111",
        "RARUR>         Serial Number: 42",
        "RARUR>         Reserved     : 0",
        "RARUR>         Operating System identifier : SIMOS",
        "------------------------------------------------",
        "RARUR> Firmware Information:",
        "RARUR>          Name: PROFIBUS-FMS",
        "RARUR>          Version: V1.100 sim",
        "------------------------------------------------",
        "RARUR> Device Information:",
        "RARUR>        Type: 12",
        "RARUR>        Model: 1",
        "RARUR>        Identifier: FMS",
        "================================================",
    }));
    // One pause of five seconds is the only sleep; with a ring delay of 0 the bring-up adds no
    // further waiting.
    EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>{5000});
}

TEST_F(CardOnSimulator, ReadAndWriteAWord) {
    BringUp();
    GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
    // The first argument picks the direction: 0 reads and 2 writes. The value starts at byte 8 of
    // the message data, in the request as in the reply.
    ASSERT_EQ(SendRequest(0, &gate, &area), resultDone);
    EXPECT_EQ(area.reply.data[8], 0x12);
    EXPECT_EQ(area.reply.data[9], 0x34);

    // The caller puts the value into the request before the write; SendRequest takes it from there
    // and not from the gate.
    area.request.data[8] = 0xBE;
    area.request.data[9] = 0xEF;
    ASSERT_EQ(SendRequest(2, &gate, &area), resultDone);
    // Looks into the station itself, so the write is proved apart from the read that follows.
    EXPECT_EQ(cifsim::GetBytes(simCard, fmsCr, 10), (std::vector<uint8_t>{0xBE, 0xEF}));
    ASSERT_EQ(SendRequest(0, &gate, &area), resultDone);
    EXPECT_EQ(area.reply.data[8], 0xBE);
    EXPECT_EQ(area.reply.data[9], 0xEF);
    EXPECT_TRUE(CapturedTexts().empty());
}

TEST_F(CardOnSimulator, LookupByName) {
    BringUp();
    std::array<uint8_t, objectDescriptionSize> description{};
    ASSERT_EQ(GetObjectByName(&area, fmsCr, "SPEED", description.data()), resultDone);
    // The description holds its numbers low byte first, unlike the values: index 20 arrives as 20,
    // 0.
    EXPECT_EQ(description[0] | (description[1] << 8), speedIndex);
    EXPECT_EQ(description[2], 7);
    EXPECT_EQ(description[4] | (description[5] << 8), cifsim::typeUint16);
    EXPECT_TRUE(CapturedTexts().empty());

    // The station refuses a name it does not know; the lookup fails whatever the error class.
    EXPECT_EQ(GetObjectByName(&area, fmsCr, "NOSUCH", description.data()), resultError);
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
        "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
        "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
        "RARUR>     ErrClass = 3, ErrCode = 1",
        "RARUR>     AddDetail = 0",
    }));
}

// A read that timed out is aborted. A station that cancels the aborted read's reply leaves
// nothing behind; one that still delivers it leaves it to the next read, which knows its number
// as given up on and drops it, so that every exchange stays in step with its own reply.
TEST_F(CardOnSimulator, LateReplyOfAnAbortedReadIsNeverTakenAsAnAnswer) {
    // One traffic record cut down to what the test compares. A call that failed carries no message
    // to look at, so its number and service are set to -1.
    struct Seen {
        cifsim::TrafficKind kind;
        short rc;
        int number, service;
        bool operator==(const Seen&) const = default;
    };
    using cifsim::TrafficKind;
    // The part both cases share. Requests and aborts draw from one sequence of numbers: the read
    // takes 0, its abort 1 and the next read 2.
    const std::vector<Seen> first = {
        {TrafficKind::Put, 0, 0, cifServiceRead}, {TrafficKind::Get, DRV_DEV_GET_TIMEOUT, -1, -1},
        {TrafficKind::Put, 0, 1, cifServiceAbort}, {TrafficKind::Get, 0, 1, cifServiceAbort},
        {TrafficKind::Put, 0, 2, cifServiceRead}};
    // What differs between the cases: the log of the second read and the messages it has to fetch
    // before it has its own reply.
    struct Case {
        const char* what;
        bool delivers;
        std::vector<std::string> secondLog;
        std::vector<Seen> secondGets;
    };
    const Case cases[] = {
        {"station cancels", false, {}, {{TrafficKind::Get, 0, 2, cifServiceRead}}},
        {"station delivers after the abort", true,
         {"RARUR> Late reply from CIF to an earlier request dropped, number=0 f=0"},
         {{TrafficKind::Get, 0, 0, cifServiceRead}, {TrafficKind::Get, 0, 2, cifServiceRead}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the fixture's own steps again, so that each case has a new card and an empty record
        // of numbers given up on. Without this the second case would not start at number 0.
        TearDown();
        SetUp();
        BringUp();
        cifsim::FaultSpec late;
        late.kind = cifsim::FaultKind::LateReply;
        late.span = cifsim::FaultSpan::Count;
        late.cr = fmsCr;
        // Later than the 100 ms the read waits, so the read gives up while its reply is still
        // under way.
        late.delayMs = 150;
        ASSERT_TRUE(cifsim::AddFault(simCard, late));
        if (c.delivers) ASSERT_TRUE(cifsim::AddFault(simCard, {.kind = cifsim::FaultKind::DeliverAfterAbort}));
        GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
        EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
        EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
            "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", "RARUR> Abort sent !"}));
        ClearLog();
        AdvanceVirtualClock(5'000'000);   // the late reply is due, the station is back
        ASSERT_EQ(SendRequest(0, &gate, &area), resultDone);
        // The reply buffer must end up with the answer to request 2, even where the reply to
        // request 0 was fetched first.
        EXPECT_EQ(area.reply.number, 2);
        EXPECT_EQ(area.reply.data[8], 0x12);
        EXPECT_EQ(area.reply.data[9], 0x34);
        EXPECT_EQ(CapturedTexts(), c.secondLog);
        std::vector<Seen> expected = first;
        expected.insert(expected.end(), c.secondGets.begin(), c.secondGets.end());
        std::vector<Seen> seen;
        // The traffic was cleared by BringUp and covers both reads, so the shared part and the
        // case's own part together must match it in full.
        for (const cifsim::TrafficRecord& t : cifsim::Traffic(simCard))
            seen.push_back({t.kind, t.rc, t.rc == 0 ? t.message.number : -1, t.rc == 0 ? t.message.data[7] : -1});
        EXPECT_EQ(seen, expected);
        // A reply left in the queue would be met by some later request.
        EXPECT_EQ(cifsim::QueuedReplies(simCard), 0);
    }
}

// A late reply that comes before the abort's confirmation is not taken as the confirmation,
// which would leave the confirmation behind as the next request's answer.
TEST_F(CardOnSimulator, AbortTakesOnlyItsOwnConfirmation) {
    BringUp();
    cifsim::FaultSpec late;
    late.kind = cifsim::FaultKind::LateReply;
    late.span = cifsim::FaultSpan::Count;
    late.cr = fmsCr;
    late.delayMs = 150;
    ASSERT_TRUE(cifsim::AddFault(simCard, late));
    // Measured from the first request, the read gives up at 100 ms and sends its abort, the late
    // reply comes at 150 ms, and the confirmation, 80 ms after the abort, at about 180 ms. A delay
    // under 50 ms would put the confirmation first and the test would no longer meet the case.
    cifsim::FaultSpec slowConfirmation = late;   // the confirmation comes after the late reply
    // Limits this copy to aborts, so the read keeps its own delay of 150 ms.
    slowConfirmation.services = cifsim::serviceAbort;
    slowConfirmation.delayMs = 80;
    ASSERT_TRUE(cifsim::AddFault(simCard, slowConfirmation));
    // Without it the station would cancel the late reply at the abort, and nothing would come
    // ahead of the confirmation.
    ASSERT_TRUE(cifsim::AddFault(simCard, {.kind = cifsim::FaultKind::DeliverAfterAbort}));
    GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    // The dropped reply is logged before the abort is reported as sent, which shows that it was
    // met while waiting for the confirmation.
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
        "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
        "RARUR> Late reply from CIF to an earlier request dropped, number=0 f=0",
        "RARUR> Abort sent !"}));
    // The buffer holds the confirmation, number 1, and not the reply to read 0 that came before
    // it.
    EXPECT_EQ(area.reply.number, 1);
    EXPECT_EQ(cifsim::QueuedReplies(simCard), 0);
    ClearLog();
    AdvanceVirtualClock(5'000'000);   // the station is back
    ASSERT_EQ(SendRequest(0, &gate, &area), resultDone);
    EXPECT_EQ(area.reply.number, 2);
    EXPECT_TRUE(CapturedTexts().empty());
}

TEST_F(CardOnSimulator, StationRefuses) {
    BringUp();
    // The additional detail 0x0102 is logged in decimal as 258, so swapped bytes would show up as
    // 513.
    ASSERT_TRUE(cifsim::AddFault(simCard, cifsim::RemoteError(fmsCr, 3, 1, 0x0102)));
    GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultRefused);
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
        "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
        "RARUR> Negative Ackowledgement From Remote Partner Failure Data:",
        "RARUR>     ErrClass = 3, ErrCode = 1",
        "RARUR>     AddDetail = 258",
        "RARUR>...CR=5 ObjIdx=10 SubIdx=0 Type=6 Srv=130",
    }));
    // The put and the get of the read. A refusal is a complete answer, so there is nothing to
    // abort; a timeout would add two more records for the abort.
    EXPECT_EQ(cifsim::Traffic(simCard).size(), 2u) << "no abort after a refusal";
}

// After a reset the card joins the token ring later than the bring-up's pause ends.
TEST_F(CardOnSimulator, RequestWaitsForTheCardToJoinTheRing) {
    Start(TestPlant(5600));
    BringUp();
    GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
    // The first request is spent on finding the card outside the ring and waiting for it. It is
    // not repeated by itself: the caller gets a refusal and has to ask again, as the last line
    // does.
    EXPECT_EQ(SendRequest(0, &gate, &area), resultRefused);
    // The bring-up's pause, then checks at 5.0 s to 5.6 s, 100 ms apart.
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>{5000, 100, 100, 100, 100, 100, 100}));
    EXPECT_TRUE(CapturedTexts().empty());
    // Entry 0 stands for the card itself. The refresh leaves station 5 at 1 and turns station 6,
    // which Start had set to 1 and the plant does not have, to 0.
    uint8_t inRing = area.commState[0];
    uint8_t station = area.commState[fmsCr];
    uint8_t absent = area.commState[fdlCr];
    EXPECT_EQ(inRing, 1);
    EXPECT_EQ(station, 1);
    EXPECT_EQ(absent, 0);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultDone);
}

TEST_F(CardOnSimulator, CardThatNeverJoinsTheRing) {
    BringUp();
    // Set after the bring-up, which therefore succeeds; the request is the first to notice.
    cifsim::HoldOutOfRing(simCard, true);
    GateRecord::ExchangeView gate = Gate(fmsCr, 10, memtypeUnsigned16);
    EXPECT_EQ(SendRequest(0, &gate, &area), resultError);
    std::vector<uint32_t> sleeps = DriverSleepsMs();
    // Guards the begin() + 1 below, which needs at least one entry.
    ASSERT_FALSE(sleeps.empty());
    // Leaves out the pause of the bring-up. What remains is the limit of the wait: 18 pauses of
    // 100 ms, or 1.8 s, and then an error, where a card that joins in time gives a refusal.
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + 1, sleeps.end()), std::vector<uint32_t>(18, timeoutMs));
    EXPECT_EQ(CapturedTexts(), (std::vector<std::string>{
        "RARUR> Error in send request msg.f=135 (ALI_F_VFD_WRONG_STATE)",
        "RARUR> Card not in logical token ring yet...",
        "RARUR> ...   going into communication error!",
    }));
}

}  // namespace
