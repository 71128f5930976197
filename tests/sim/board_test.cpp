// The board: its states between open, init, reset, exit and close, its information records,
// and the bounds of its receive queue.
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Walks one card from closed through opened, initialised and exited back to closed. It is a plain
// TEST with its own setup because the card must start unopened, while the SimCard tests send
// messages straight away.
TEST(SimBoard, CallsOutOfOrderGiveErrorCodes) {
    ResetCards();
    ResetVirtualClock();
    ASSERT_TRUE(UsePrivateCard(card, SmallPlant()));
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    CifMessage reply{};
    uint8_t bits[64];
    EXPECT_EQ(DevPutMessage(card, &request, 100), cardNotOpened);
    EXPECT_EQ(DevCloseDriver(card), cardNotOpened);
    // Valid card numbers end below maxCards, so the count itself is already out of range.
    EXPECT_EQ(DevOpenDriver(maxCards), badCardNumber);
    ASSERT_EQ(DevOpenDriver(card), 0);
    EXPECT_EQ(DevPutMessage(card, &request, 100), boardNotInitialised);
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), boardNotInitialised);
    EXPECT_EQ(DevGetTaskState(card, 1, 64, bits), boardNotInitialised);
    EXPECT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), boardNotInitialised);
    EXPECT_EQ(DevExitBoard(card), boardNotInitialised);
    ASSERT_EQ(DevInitBoard(card, nullptr), 0);
    EXPECT_EQ(DevPutMessage(card, nullptr, 100), badArgument);
    // The earlier call for task 1 failed on the board's state; with the board initialised, it is
    // the task number 2 that is refused.
    EXPECT_EQ(DevGetTaskState(card, 2, 64, bits), badArgument);
    EXPECT_EQ(DevPutMessage(card, &request, 100), 0);
    EXPECT_EQ(DevExitBoard(card), 0);
    // Exit goes back only to the opened state, so a second exit reports an uninitialised board
    // rather than an unopened card, and the close after it still succeeds.
    EXPECT_EQ(DevExitBoard(card), boardNotInitialised);
    EXPECT_EQ(DevCloseDriver(card), 0);
    EXPECT_EQ(DevCloseDriver(card), cardNotOpened);
    ResetCards();
}

TEST_F(SimCard, InformationRecordsComeFromThePlant) {
    Plant plant = SmallPlant();
    plant.board.driverVersion = "0123456789ABCDEF";  // all 16 bytes, no zero
    plant.board.available = 1;
    plant.board.physicalAddress = 0xCA000;
    plant.board.irq = 9;
    plant.board.date = 0x01020304;
    plant.board.osIdentifier = "RTOS";
    plant.board.firmwareName = "FMS firmware";
    plant.board.firmwareVersion = "V2.0";
    plant.board.deviceType = 3;
    plant.board.deviceModel = 4;
    plant.board.identifier = "CIF";
    Start(plant);
    // 56 bytes hold the 16-byte driver version and four entries of 10 bytes; the entry read below
    // starts at 16 + 20 = 36.
    uint8_t board[56] = {};
    ASSERT_EQ(DevGetBoardInfo(card, sizeof board, board), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(board), 16), "0123456789ABCDEF");
    const uint8_t* entry = board + 16 + 10 * 2;  // the entry of card number 2
    // The numbers here are least significant byte first: available 1 is 1, 0 and irq 9 is 9, 0.
    // The address bytes 00 C0 0C 00 read 0xCC000, which is the plant's 0xCA000 plus 0x2000.
    EXPECT_EQ(Bytes(entry + 2, entry + 10), Bytes({1, 0, 0x00, 0xA0 + 0x20, 0x0C, 0, 9, 0}));
    uint8_t version[32] = {};
    ASSERT_EQ(DevGetInfo(card, cifInfoVersion, sizeof version, version), 0);
    EXPECT_EQ(Bytes(version, version + 4), Bytes({1, 2, 3, 4}));  // most significant byte first
    EXPECT_STREQ(reinterpret_cast<char*>(version + 16), "RTOS");
    uint8_t firmware[32] = {};
    ASSERT_EQ(DevGetInfo(card, cifInfoFirmware, sizeof firmware, firmware), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(firmware), "FMS firmware");
    EXPECT_STREQ(reinterpret_cast<char*>(firmware + 16), "V2.0");
    // The seventh byte is a sentinel beyond the 6 bytes asked for. The identifier gets the last
    // three of those, so "CIF" fits without a terminating zero.
    uint8_t device[7] = {0, 0, 0, 0, 0, 0, 0x77};
    ASSERT_EQ(DevGetInfo(card, cifInfoDevice, 6, device), 0);
    EXPECT_EQ(Bytes(device, device + 7), Bytes({0, 3, 4, 'C', 'I', 'F', 0x77}));  // 6 bytes written, no more
    EXPECT_EQ(DevGetInfo(card, 9, 6, device), badArgument);
}

TEST_F(SimCard, ResetDropsQueuedRepliesAndReestablishesConnections) {
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    ASSERT_EQ(DevPutMessage(card, &request, 100), 0);
    CifMessage abort = Abort(fdlCr);
    ASSERT_EQ(DevPutMessage(card, &abort, 100), 0);
    // The read and the abort each leave one message in the queue, and the abort also takes its
    // connection down, so the reset has both to undo.
    EXPECT_EQ(QueuedReplies(card), 2);
    EXPECT_FALSE(IsConnected(card, fdlCr));
    ASSERT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), 0);
    EXPECT_EQ(QueuedReplies(card), 0);
    EXPECT_TRUE(IsConnected(card, fdlCr));
    CifMessage reply{};
    // With a timeout of 0 the get does not wait, so getTimeout here means the queue is empty.
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 0), getTimeout);
}

TEST_F(SimCard, ReceiveQueueIsBounded) {
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    // Nothing is fetched during the loop, so replies pile up until a put is refused; the limit of
    // 100 ends the loop even if that never happens.
    int accepted = 0;
    while (accepted < 100 && DevPutMessage(card, &request, 100) == 0) ++accepted;
    EXPECT_EQ(accepted, 32);
    EXPECT_EQ(DevPutMessage(card, &request, 100), mailboxFull);
    CifMessage reply{};
    // Taking one reply frees one place, which is enough for the next put to be accepted.
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 0), 0);
    EXPECT_EQ(DevPutMessage(card, &request, 100), 0);
}

TEST_F(SimCard, GetIntoTooSmallABufferKeepsTheReplyQueued) {
    CifMessage request = Read(fmsCr, 101, 0, 4, typeInt16);
    ASSERT_EQ(DevPutMessage(card, &request, 100), 0);
    CifMessage reply{};
    // The reply has 16 data bytes besides its header, so a 16-byte buffer cannot hold it. The
    // failed get must not consume it, or the next get would find nothing.
    EXPECT_EQ(DevGetMessage(card, 8 + 8, &reply, 100), badArgument);
    EXPECT_EQ(DevGetMessage(card, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.length, 16);
}

TEST_F(SimCard, TrafficRecordsEveryPutAndGetWithItsTime) {
    CifMessage reply{};
    AdvanceVirtualClock(5000);
    Exchange(Read(fmsCr, 100, 0, 1, typeUint16, 1), reply, 100);
    // The exchange already took the only reply, so this get runs out its 100 ms and is recorded as
    // well, stamped at its end: 5000 + 100000 = 105000 microseconds.
    DevGetMessage(card, sizeof reply, &reply, 100);
    std::vector<TrafficRecord> traffic = Traffic(card);
    ASSERT_EQ(traffic.size(), 3u);
    EXPECT_EQ(traffic[0].kind, TrafficKind::Put);
    EXPECT_EQ(traffic[0].atMicros, 5000u);
    EXPECT_EQ(traffic[0].message.data[7], cifServiceRead);
    EXPECT_EQ(traffic[1].kind, TrafficKind::Get);
    EXPECT_EQ(traffic[1].rc, 0);
    EXPECT_EQ(traffic[1].message.number, 1);
    EXPECT_EQ(traffic[2].rc, getTimeout);
    EXPECT_EQ(traffic[2].atMicros, 5000u + 100 * 1000);
    ClearTraffic(card);
    EXPECT_TRUE(Traffic(card).empty());
}

TEST_F(SimCard, CardSleepsOnlyThroughTheClockSeamAndAsTheCard) {
    CifMessage reply{};
    Exchange(Read(fmsCr, 555, 0, 1, typeUint16), reply, 100);
    // The queue is empty again, so the card waits the full 300 ms in a single sleep. One record in
    // total also shows that the exchange before it did not sleep.
    DevGetMessage(card, sizeof reply, &reply, 300);
    std::vector<SleepRecord> sleeps = RecordedSleeps();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].who, ClockUser::Card);
    EXPECT_EQ(sleeps[0].micros, 300u * 1000);
}

}  // namespace
}  // namespace simtest
