// WarmStart: bring-up, the mailbox drain, the auto-check of the station, the abort, the pause.
#include "entry/entry.h"
#include "tests/support/exchange_fixture.h"
#include "function_number.h"

namespace {

// Runs WarmStart against the card double and checks the order of its card calls, its log lines and
// its sleeps. The path is bring-up if the board is not ready, one Get that drains the mailbox, the
// station check if autoCheck is set, the abort, and a pause of 2000 ms. A failed bring-up or
// station check ends it with resultError before the abort, while a failed drain or a failed abort
// is only logged. Each test sets the area and scripts the card first, then calls Run.
class WarmStartTest : public ExchangeTest {
protected:
    WarmStartParams params{};

    // Calls WarmStart directly and not through ZemMain, with the fixture's call record pointing at
    // params. Both are members, so they outlive the call.
    int32_t Run(int32_t stationCr) {
        params.stationCr = stationCr;
        call.function = functionWarmStart;
        call.params = &params;
        return WarmStart(&call);
    }

    // Picks the aborts out of all recorded requests by the service code in data[7]. In these
    // requests data[0] holds the station number.
    static std::vector<CifMessage> Aborts() {
        std::vector<CifMessage> out;
        for (const CifMessage& m : Card().Requests())
            if (m.data[7] == cifServiceAbort) out.push_back(m);
        return out;
    }
};

TEST_F(WarmStartTest, QuietDrainThenAbortAndPause) {
    // These three drain results count as quiet: none adds a log line or changes what follows.
    // Card, log and clock are reset on each pass, as the calls and sleeps of the pass before would
    // otherwise be counted again.
    for (short drain : {0, -18, -19}) {
        ResetCard();
        ClearLog();
        ResetVirtualClock();
        Card().Script(CardFn::Get, {drain});
        EXPECT_EQ(Run(5), resultDone) << drain;
        // The first Get is the drain. The Put carries the abort and is followed by one more Get.
        EXPECT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::Get, CardFn::Put, CardFn::Get})) << drain;
        const CardCall& first = Card().calls[0];
        EXPECT_EQ(first.a, 288);
        EXPECT_EQ(first.timeoutMs, 5u);
        ASSERT_EQ(Aborts().size(), 1u);
        EXPECT_EQ(Aborts()[0].data[0], 5);
        EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR: WarmStart() Sedning abort to station 5"},
                                                       {32, "RARUR> Abort sent !"}}))
            << drain;
        EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>{2000}) << drain;
    }
}

TEST_F(WarmStartTest, FailedDrainIsLoggedAndTheAbortStillGoes) {
    // Unlike 0, -18 and -19, this result is reported, yet WarmStart goes on and returns
    // resultDone.
    Card().Script(CardFn::Get, {-5});
    EXPECT_EQ(Run(5), resultDone);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{
                                 {32, "RARUR> Error in WarmStart when emptying mail box(DevGetMsg), ret=-5"},
                                 {32, "RARUR: WarmStart() Sedning abort to station 5"},
                                 {32, "RARUR> Abort sent !"},
                             }));
    EXPECT_EQ(Aborts().size(), 1u);
}

TEST_F(WarmStartTest, FailedAbortStillEndsInThePause) {
    Card().Script(CardFn::Put, {-2});
    // The result stays resultDone although the abort never went out; only the log tells of it.
    EXPECT_EQ(Run(7), resultDone);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{32, "RARUR: WarmStart() Sedning abort to station 7"},
                                                   {32, "RARUR> DevPutMsg in send abort failed rc = -2"}}));
    EXPECT_EQ(DriverSleepsMs(), std::vector<uint32_t>{2000});
}

TEST_F(WarmStartTest, BoardBroughtUpFirstAndFailureEndsIt) {
    area.boardReady = 0;
    Card().Script(CardFn::Open, {-3});
    EXPECT_EQ(Run(5), resultError);
    // Open is the sole card call, so neither the drain nor the abort is tried on a board that did
    // not come up.
    EXPECT_EQ(Card().Sequence(), std::vector<CardFn>{CardFn::Open});
    EXPECT_TRUE(DriverSleepsMs().empty());
}

TEST_F(WarmStartTest, FirstWarmStartIncludesTheBringUp) {
    area.boardReady = 0;
    EXPECT_EQ(Run(5), resultDone);
    EXPECT_EQ(int32_t{area.boardReady}, 1);
    EXPECT_EQ(Aborts().size(), 1u);
    // The 5000 ms belong to the bring-up and the 2000 ms to the pause after the abort; with the
    // board ready only the second occurs.
    EXPECT_EQ(DriverSleepsMs(), (std::vector<uint32_t>{5000, 2000}));
}

TEST_F(WarmStartTest, AutoCheckWithStationUpSendsTheAbort) {
    area.autoCheck = 1;
    area.commState[9] = 0;
    // The task state holds one bit per CR, eight to a byte: CR 9 is byte 9 / 8 = 1, bit 9 % 8 = 1,
    // mask 0x02.
    Card().taskState[1] = 0x02;   // CR 9 up
    EXPECT_EQ(Run(9), resultDone);
    // The entry was set to 0 above, so the 1 shows that the check refreshed the table from the
    // card before the abort was sent.
    EXPECT_EQ(area.commState[9], 1);
    EXPECT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::Get, CardFn::TaskState, CardFn::Put, CardFn::Get}));
}

TEST_F(WarmStartTest, AutoCheckWithStationClosedSendsNothing) {
    area.autoCheck = 1;
    Card().taskState[1] = 0xFD;   // every CR of 8 to 15 up except 9
    EXPECT_EQ(Run(9), resultError);
    EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{{8, "RARUR> Auto Check in Warm Start found the CR9 still closed"}}));
    EXPECT_EQ(Card().Count(CardFn::Put), 0);
    EXPECT_TRUE(DriverSleepsMs().empty());
}

TEST_F(WarmStartTest, AutoCheckThatCannotReadTheTaskStateEndsIt) {
    area.autoCheck = 1;
    Card().Script(CardFn::TaskState, {-9});
    EXPECT_EQ(Run(9), resultError);
    // A failed read has a message of its own and does not add the one for a closed CR.
    EXPECT_EQ(CapturedLog(),
              (std::vector<LogLine>{{32, "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9"}}));
    EXPECT_EQ(Card().Count(CardFn::Put), 0);
}

TEST_F(WarmStartTest, WithoutAutoCheckTheTableIsNotConsulted) {
    // With autoCheck off, an entry of 0 does not hold the abort back.
    area.commState[9] = 0;
    EXPECT_EQ(Run(9), resultDone);
    EXPECT_EQ(Card().Count(CardFn::TaskState), 0);
    EXPECT_EQ(Aborts().size(), 1u);
}

// A station number outside the comm-state table has no entry to look at.
TEST_F(WarmStartTest, StationOutsideTheTable) {
    area.autoCheck = 1;
    // Every bit is up, so the refusals below can only come from the station number itself.
    Card().taskState.fill(0xFF);
    for (int32_t station : {255, 300, -1}) {
        ClearLog();
        EXPECT_EQ(Run(station), resultError) << station;
        EXPECT_EQ(CapturedLog(), (std::vector<LogLine>{
                                     {8, "RARUR> Auto Check in Warm Start found the CR" + std::to_string(station) +
                                             " still closed"}}));
    }
    // The card is not reset between the stations, so this covers all three runs.
    EXPECT_EQ(Card().Count(CardFn::Put), 0);

    area.autoCheck = 0;
    ClearLog();
    EXPECT_EQ(Run(300), resultDone);
    ASSERT_EQ(Aborts().size(), 1u);
    // The station travels in one byte, so 300 goes out as 300 - 256 = 44, while the log keeps the
    // full number.
    EXPECT_EQ(Aborts()[0].data[0], 300 & 0xFF);
    EXPECT_EQ(CapturedTexts().front(), "RARUR: WarmStart() Sedning abort to station 300");
}

}  // namespace
