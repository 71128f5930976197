// The simulated card on the real clock: a reply never comes before its bus time, and comes soon
// after it, alone or behind another process's exchange on the one bus, without the waiting
// process taking a processor for the wait. The bounds are loose, as a
// busy machine allows; the benchmark (bench/bus_throughput) measures the precision itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>
#include "cif_api.h"
#include "platform/clock.h"
#include "sim/bus_timing.h"
#include "sim/control.h"

namespace {

using namespace cifsim;

// The first test uses this number for a private card, the second for a card shared with its child.
constexpr unsigned short card = 1;
constexpr uint8_t cr = 1;

CifMessage Read(uint16_t index, uint8_t count, uint8_t type, uint8_t number) {
    CifMessage m{};
    m.receiver = 1;
    m.sender = 16;
    m.number = number;
    m.command = cifCommandRequest;
    m.length = 8;
    const uint8_t head[8] = {cr, 0, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0, count, type,
                             cifServiceRead};
    for (int i = 0; i < 8; ++i) m.data[i] = head[i];
    return m;
}

uint64_t ThreadCpuMicros() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * 1000000u + static_cast<uint64_t>(used.tv_nsec) / 1000u;
}

// Object 10 is one uint16 (0x05DC, 1500) and object 11 is 118 int16, 236 bytes, for a short and a
// long reply. The plant file of the two-process test has the same two indexes, so Read serves both
// tests.
Plant BusPlant(uint32_t baud) {
    Plant plant;
    plant.board.baudRate = baud;
    StationSpec station;
    station.cr = cr;
    station.objects = {ObjectSpec{10, "", objectSimple, typeUint16, 1, 0, {0x05, 0xDC}, {}},
                       ObjectSpec{11, "", objectArray, typeInt16, 118, 0, {}, {}}};
    plant.stations = {station};
    return plant;
}

// How much later than put time plus bus time each of `count` exchanges came back, in us.
std::vector<int64_t> Lateness(const CifMessage& request, uint64_t busMicros, int count) {
    // A failed put or get ends the loop early and leaves fewer than `count` entries. The caller
    // has to check the size before it uses the figures.
    std::vector<int64_t> late;
    for (int n = 0; n < count; ++n) {
        CifMessage sent = request;
        CifMessage reply{};
        // Taken before the put, so the time spent in the call counts as lateness and cannot make a
        // punctual reply look early.
        uint64_t put = NowMicros();
        if (DevPutMessage(card, &sent, 100) != 0 || DevGetMessage(card, sizeof reply, &reply, 100) != 0) break;
        // Both sides are made signed before the subtraction: a reply 5 us early gives -5 instead
        // of a huge unsigned number.
        late.push_back(static_cast<int64_t>(NowMicros() - put) - static_cast<int64_t>(busMicros));
    }
    return late;
}

// A shared card built from a plant file at `baud`, in a namespace of this process; `dir` holds
// the file and is removed by ForgetSharedCard.
bool UseSharedCard(uint32_t baud, std::string& dir) {
    char made[] = "/tmp/cifsim-realtime-XXXXXX";
    if (mkdtemp(made) == nullptr) return false;
    dir = made;
    std::ofstream(dir + "/plant.toml") << "[board]\nbaud_rate = " << baud << "\n[[station]]\ncr = 1\n"
                                       << "[[station.object]]\nindex = 10\ntype = \"uint16\"\n"
                                          "[[station.object]]\nindex = 11\ncode = \"array\"\ntype = \"int16\"\n"
                                          "elements = 118\n";
    setenv("CIFSIM_PLANT", (dir + "/plant.toml").c_str(), 1);
    setenv("CIFSIM_STATE_DIR", dir.c_str(), 1);
    setenv("CIFSIM_NAMESPACE", ("rt" + std::to_string(getpid())).c_str(), 1);
    return true;
}

void ForgetSharedCard(const std::string& dir) {
    std::remove((dir + "/plant.toml").c_str());
    rmdir(dir.c_str());
    unsetenv("CIFSIM_PLANT");
    unsetenv("CIFSIM_STATE_DIR");
    unsetenv("CIFSIM_NAMESPACE");
}

struct Case {
    const char* what;
    uint32_t baud;
    bool shared;
    uint16_t index;
    uint8_t count;
    uint8_t type;
    unsigned replyLength;
    int exchanges;
    double cpuBound;  // of the processor's share of the waits
};

TEST(ReplyTime, NeverBeforeItsBusTimeAndSoonAfterIt) {
    // Watching the clock for the whole wait takes all of the processor (a 2-byte exchange is
    // shorter than a plain sleep's oversleep); a sleep without slack leaves about a third of it
    // for a 2-byte exchange at 12 Mbit/s, a tenth for a 236-byte one. On a shared card the get
    // also polls for other processes' replies with plain sleeps, one of which must not carry a
    // wait past its reply (it would be late by the timer slack, 50 us and more).
    const Case cases[] = {
        {"2-byte read", 12000000, false, 10, 1, typeUint16, 10, 2000, 0.5},
        {"236-byte block read", 12000000, false, 11, 118, typeInt16, 244, 2000, 0.25},
        {"236-byte block read at 1.5 Mbit/s on a shared card", 1500000, true, 11, 118, typeInt16, 244, 200, 0.1},
    };
    for (const Case& c : cases) {
        ResetCards();
        std::string dir;
        if (c.shared) ASSERT_TRUE(UseSharedCard(c.baud, dir));
        else ASSERT_TRUE(UsePrivateCard(card, BusPlant(c.baud)));
        ASSERT_EQ(DevOpenDriver(card), 0);
        ASSERT_EQ(DevInitBoard(card, nullptr), 0);
        uint64_t bus = BusTimeMicros(c.baud, 8, c.replyLength);
        const uint64_t wallBefore = NowMicros();
        const uint64_t cpuBefore = ThreadCpuMicros();
        std::vector<int64_t> late = Lateness(Read(c.index, c.count, c.type, 1), bus, c.exchanges);
        const double cpuShare = static_cast<double>(ThreadCpuMicros() - cpuBefore) /
                                static_cast<double>(NowMicros() - wallBefore);
        DevExitBoard(card);
        DevCloseDriver(card);
        ResetCards();
        if (c.shared) ForgetSharedCard(dir);
        ASSERT_EQ(late.size(), static_cast<size_t>(c.exchanges)) << c.what;
        std::sort(late.begin(), late.end());
        EXPECT_GE(late.front(), 0) << c.what << ": a reply before its bus time";
        EXPECT_LT(late[late.size() / 2], 30) << c.what << ": median lateness";
        EXPECT_LT(cpuShare, c.cpuBound) << c.what << ": the processor's share of the waits";
        std::printf("%s, bus time %llu us: late by %lld us median, %lld us p99, %lld us at most; %.0f%% cpu\n",
                    c.what, static_cast<unsigned long long>(bus), static_cast<long long>(late[late.size() / 2]),
                    static_cast<long long>(late[late.size() * 99 / 100]), static_cast<long long>(late.back()),
                    100 * cpuShare);
    }
}

// Two processes on one shared card: the child's request, put after the parent's block read,
// waits for it on the bus. Alone, its reply would come one 2-byte bus time after its put.
TEST(ReplyTime, SecondProcessWaitsForTheFirstsExchangeOnTheOneBus) {
    // Must equal the baud_rate in the plant text below, or the expected times belong to another
    // bus.
    constexpr uint32_t baud = 187500;
    char dir[] = "/tmp/cifsim-realtime-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string plantPath = std::string(dir) + "/plant.toml";
    std::ofstream(plantPath) << "[board]\nbaud_rate = 187500\n[[station]]\ncr = 1\n"
                                "[[station.object]]\nindex = 10\ntype = \"uint16\"\n"
                                "[[station.object]]\nindex = 11\ncode = \"array\"\ntype = \"int16\"\nelements = 118\n";
    setenv("CIFSIM_PLANT", plantPath.c_str(), 1);
    // Both variables are set before the open and the fork, so that the child inherits them and
    // finds the same card. The process id keeps runs side by side on cards of their own.
    setenv("CIFSIM_NAMESPACE", ("rt" + std::to_string(getpid())).c_str(), 1);
    ResetCards();
    ASSERT_EQ(DevOpenDriver(card), 0);
    ASSERT_EQ(DevInitBoard(card, nullptr), 0);
    const uint64_t block = BusTimeMicros(baud, 8, 244), word = BusTimeMicros(baud, 8, 10);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        int failures = DevOpenDriver(card) != 0 || DevInitBoard(card, nullptr) != 0;
        uint64_t parentPut = 0;
        // Waiting for the parent's put time does two things: it makes this process's request the
        // second on the bus, and it gives the start from which both exchanges are reckoned.
        // Comparing it with NowMicros here needs a clock that both processes share.
        failures += read(toChild[0], &parentPut, sizeof parentPut) != sizeof parentPut;
        CifMessage request = Read(10, 1, typeUint16, 2);
        CifMessage reply{};
        failures += DevPutMessage(card, &request, 100) != 0;
        failures += write(toParent[1], "p", 1) != 1;
        // The parent's reply comes first and is the parent's to take; this one's follows.
        char note = 0;
        // With one mailbox, a get made before this note could take the parent's reply.
        failures += read(toChild[0], &note, 1) != 1;
        failures += DevGetMessage(card, sizeof reply, &reply, 1000) != 0 || reply.number != 2;
        uint64_t got = NowMicros();
        // The bus is busy with the block until at least parentPut + block, and the word's own time
        // follows. A late put by the child only moves its reply further back, so the lower bound
        // holds in any case.
        failures += got < parentPut + block + word;
        // 200 ms of slack for a busy machine.
        failures += got > parentPut + block + word + 200000;
        DevExitBoard(card);
        DevCloseDriver(card);
        _exit(failures);
    }
    CifMessage request = Read(11, 118, typeInt16, 1);
    CifMessage reply{};
    // Read before the put, so the real start on the bus is never earlier than this and the lower
    // bounds here and in the child stay valid.
    uint64_t put = NowMicros();
    ASSERT_EQ(DevPutMessage(card, &request, 100), 0);
    ASSERT_EQ(write(toChild[1], &put, sizeof put), static_cast<ssize_t>(sizeof put));
    char note = 0;
    // From here on both requests are on the card, so the get below also shows that the older reply
    // comes out first.
    ASSERT_EQ(read(toParent[0], &note, 1), 1);
    ASSERT_EQ(DevGetMessage(card, sizeof reply, &reply, 1000), 0);
    EXPECT_EQ(reply.number, 1);
    EXPECT_GE(NowMicros(), put + block);
    // Sent only once the parent has taken its own reply; it lets the child go on to its get.
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's reply came outside its time";
    // The parent keeps the card open until the child has ended, so the card outlives both
    // exchanges.
    DevExitBoard(card);
    DevCloseDriver(card);
    ResetCards();
    // The plant file goes first, since rmdir removes only an empty directory.
    std::remove(plantPath.c_str());
    rmdir(dir);
    unsetenv("CIFSIM_PLANT");
    unsetenv("CIFSIM_NAMESPACE");
}

}  // namespace
