// One card shared by processes: forked processes see one mailbox, one bus and one set of
// stations, a reset by one is seen by the other, the card goes away after its last user, a
// trace that could block is refused, and shared memory of another layout is refused.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include "sim/bus_timing.h"
#include "sim/card_handle.h"
#include "sim/card_state.h"
#include "sim/plant_state.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

constexpr unsigned short sharedCard = 3;

const char* plantA = R"(
[[station]]
cr = 1
[[station.object]]
index = 100
type = "uint16"
value = 1111
)";

const char* plantB = R"(
[[station]]
cr = 1
[[station.object]]
index = 100
type = "uint16"
value = 2222
)";

// At 187.5 kbit/s: a 2-byte read and a 16-element int16 block read.
const char* plantOnABus = R"(
[board]
baud_rate = 187500
[[station]]
cr = 1
[[station.object]]
index = 100
type = "uint16"
value = 1111
[[station.object]]
index = 101
code = "array"
type = "int16"
elements = 16
)";

// Runs `body` in a forked child; the child's exit code is the number of failed checks.
template <class Body>
pid_t Fork(Body body) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int failures = body();
        _exit(failures);
    }
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SharedCard : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        ResetCards();
        ResetVirtualClock();
        char pattern[] = "/tmp/cifsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string ns = "t" + std::to_string(getpid());
        setenv("CIFSIM_NAMESPACE", ns.c_str(), 1);
        // The values a shared card keeps between runs stay in the test's directory.
        setenv("CIFSIM_STATE_DIR", dir.c_str(), 1);
        UsePlant("a.toml", plantA);
    }
    void TearDown() override {
        ResetCards();
        shm_unlink(SharedPath().c_str() + 8);
        std::filesystem::remove_all(dir);
        unsetenv("CIFSIM_NAMESPACE");
        unsetenv("CIFSIM_PLANT");
        unsetenv("CIFSIM_STATE_DIR");
    }

    void UsePlant(const std::string& name, const char* text) {
        std::ofstream(dir + "/" + name) << text;
        setenv("CIFSIM_PLANT", (dir + "/" + name).c_str(), 1);
    }

    static std::string SharedPath() {
        return "/dev/shm/cifsim-" + std::to_string(geteuid()) + "-" + getenv("CIFSIM_NAMESPACE") + "-card" +
               std::to_string(sharedCard);
    }

    static short Bring(unsigned short c) {
        short rc = DevOpenDriver(c);
        if (rc == 0) rc = DevInitBoard(c, nullptr);
        return rc;
    }

    static void Close(unsigned short c) {
        DevExitBoard(c);
        DevCloseDriver(c);
    }

    static int16_t ReadSpeed(unsigned short c) {
        CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
        CifMessage reply{};
        if (DevPutMessage(c, &request, 100) != 0 || DevGetMessage(c, sizeof reply, &reply, 100) != 0) return -1;
        return static_cast<int16_t>(reply.data[8] << 8 | reply.data[9]);
    }
};

TEST_F(SharedCard, TwoProcessesShareStationsAndMailbox) {
    ASSERT_EQ(Bring(sharedCard), 0);
    EXPECT_EQ(ReadSpeed(sharedCard), 1111);
    struct stat info;
    ASSERT_EQ(stat(SharedPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = Fork([&] {
        int failures = 0;
        char go = 0;
        if (Bring(sharedCard) != 0) ++failures;
        CifMessage write = Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {0x01, 0xC8}, 50);  // 456
        CifMessage reply{};
        if (DevPutMessage(sharedCard, &write, 100) != 0 || DevGetMessage(sharedCard, sizeof reply, &reply, 100) != 0 ||
            reply.number != 50)
            ++failures;
        // A request whose reply the parent is to take from the one mailbox.
        CifMessage read = Read(fmsCr, 100, 0, 1, typeUint16, 51);
        if (DevPutMessage(sharedCard, &read, 100) != 0) ++failures;
        if (::write(toParent[1], "w", 1) != 1 || ::read(toChild[0], &go, 1) != 1) ++failures;
        Close(sharedCard);
        return failures;
    });
    char note = 0;
    ASSERT_EQ(read(toParent[0], &note, 1), 1);
    CifMessage reply{};
    ASSERT_EQ(DevGetMessage(sharedCard, sizeof reply, &reply, 100), 0);
    EXPECT_EQ(reply.number, 51);
    EXPECT_EQ(reply.data[8] << 8 | reply.data[9], 456);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_EQ(ReadSpeed(sharedCard), 456);  // the child's close ended only its own use
    Close(sharedCard);
    EXPECT_NE(stat(SharedPath().c_str(), &info), 0);  // gone with its last user
}

// Each process has a virtual clock of its own, both at 0 when the child starts: the child's
// request, put after the parent's, waits on the one bus until the parent's exchange is over.
TEST_F(SharedCard, SecondProcessesReplyWaitsForTheFirstsExchangeOnTheOneBus) {
    UsePlant("b.toml", plantOnABus);
    ASSERT_EQ(Bring(sharedCard), 0);
    const uint64_t blockBus = BusTimeMicros(187500, 8, 8 + 32), wordBus = BusTimeMicros(187500, 8, 10);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = Fork([&] {
        int failures = 0;
        char note = 0;
        if (Bring(sharedCard) != 0) ++failures;
        if (::read(toChild[0], &note, 1) != 1) ++failures;  // the parent's block read is on the bus
        CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16, 2);
        CifMessage reply{};
        if (DevPutMessage(sharedCard, &request, 100) != 0) ++failures;
        if (::write(toParent[1], "p", 1) != 1 || ::read(toChild[0], &note, 1) != 1) ++failures;
        if (DevGetMessage(sharedCard, sizeof reply, &reply, 100) != 0 || reply.number != 2) ++failures;
        if (NowMicros() != blockBus + wordBus) ++failures;
        Close(sharedCard);
        return failures;
    });
    CifMessage block = Read(fmsCr, 101, 0, 16, typeInt16, 1);
    ASSERT_EQ(DevPutMessage(sharedCard, &block, 100), 0);
    char note = 0;
    ASSERT_EQ(write(toChild[1], "b", 1), 1);
    ASSERT_EQ(read(toParent[0], &note, 1), 1);
    CifMessage reply{};
    ASSERT_EQ(DevGetMessage(sharedCard, sizeof reply, &reply, 100), 0);  // the older reply is the parent's
    EXPECT_EQ(reply.number, 1);
    EXPECT_EQ(NowMicros(), blockBus);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    EXPECT_EQ(ExitCodeOf(child), 0);
    Close(sharedCard);
}

// The trace of one process goes to a FIFO that nobody reads yet: its writer blocks, but only
// after the card's lock is released, so another process on the card goes on exchanging. The
// lines then come in the order of the calls.
// A trace named at a FIFO, a directory or a device would make the tracing process wait in the
// open or the write, while it holds the instance's mutex in a driver: it is refused with its
// reason, and the tracing process and the card's other users go on.
TEST_F(SharedCard, TraceOfAFifoDirectoryOrDeviceIsRefusedAndBlocksNobody) {
    struct Case {
        const char* what;
        std::string path;
        bool readerThatNeverReads;
        std::string reason;
    };
    std::string fifo = dir + "/trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {"a FIFO nobody reads", fifo, false, "a FIFO"},
        {"a FIFO whose reader never reads", fifo, true, "a FIFO"},
        {"a directory", dir, false, "a directory"},
        {"a device", "/dev/null", false, "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reader = c.readerThatNeverReads ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(Bring(sharedCard), 0);
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        pid_t tracing = Fork([&] {
            dup2(errors[1], 2);
            setenv("CIFSIM_TRACE", c.path.c_str(), 1);
            int failures = Bring(sharedCard) != 0;
            for (int i = 0; i < 400; ++i) failures += ReadSpeed(sharedCard) != 1111;
            Close(sharedCard);
            return failures;
        });
        close(errors[1]);
        pid_t other = Fork([&] {
            int failures = Bring(sharedCard) != 0;
            failures += ReadSpeed(sharedCard) != 1111;
            Close(sharedCard);
            return failures;
        });
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && done == 0; ++i) {
            done = waitpid(tracing, &status, WNOHANG);
            if (done == 0) usleep(10 * 1000);
        }
        if (done == 0) {
            kill(tracing, SIGKILL);
            waitpid(tracing, &status, 0);
        }
        EXPECT_EQ(done, tracing) << "the tracing process blocked on its trace";
        EXPECT_TRUE(done == tracing && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ExitCodeOf(other), 0);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(errors[0]);
        EXPECT_NE(said.find("cifsim: trace file " + c.path + " refused: " + c.reason + "; the card is not traced\n"),
                  std::string::npos)
            << said;
        if (reader >= 0) close(reader);
        Close(sharedCard);
    }
    std::remove(fifo.c_str());
}

// The line that says which plant the card was built from is traced whole, after the text it
// was made from is gone.
TEST_F(SharedCard, PlantLineIsTracedWhole) {
    std::string trace = dir + "/trace.txt";
    setenv("CIFSIM_TRACE", trace.c_str(), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Bring(sharedCard), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadSpeed(sharedCard), 1111);
    Close(sharedCard);
    unsetenv("CIFSIM_TRACE");
    std::ifstream in(trace);
    std::string first;
    std::getline(in, first);
    const std::string said = " plant " + dir + "/a.toml";
    ASSERT_GE(first.size(), said.size()) << first;
    EXPECT_EQ(first.substr(first.size() - said.size()), said) << first;
}

TEST_F(SharedCard, ResetByOneProcessIsSeenByTheOther) {
    ASSERT_EQ(Bring(sharedCard), 0);
    CifMessage abort = Abort(fmsCr);
    CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16);
    ASSERT_EQ(DevPutMessage(sharedCard, &abort, 100), 0);
    ASSERT_EQ(DevPutMessage(sharedCard, &request, 100), 0);
    EXPECT_EQ(QueuedReplies(sharedCard), 2);
    EXPECT_FALSE(IsConnected(sharedCard, fmsCr));
    pid_t child = Fork([&] {
        int failures = Bring(sharedCard) != 0;
        failures += DevReset(sharedCard, cifResetMode, cifResetTimeoutMs) != 0;
        Close(sharedCard);
        return failures;
    });
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_EQ(QueuedReplies(sharedCard), 0);
    EXPECT_TRUE(IsConnected(sharedCard, fmsCr));
    CifMessage reply{};
    EXPECT_EQ(DevGetMessage(sharedCard, sizeof reply, &reply, 0), getTimeout);
    Close(sharedCard);
}

TEST_F(SharedCard, LaterProcessNamingAnotherPlantUsesTheCardAsItIs) {
    ASSERT_EQ(Bring(sharedCard), 0);
    UsePlant("b.toml", plantB);
    pid_t child = Fork([&] {
        testing::internal::CaptureStderr();
        int failures = Bring(sharedCard) != 0;
        failures += ReadSpeed(sharedCard) != 1111;
        std::string said = testing::internal::GetCapturedStderr();
        failures += said.find("already open with plant " + dir + "/a.toml") == std::string::npos;
        Close(sharedCard);
        return failures;
    });
    EXPECT_EQ(ExitCodeOf(child), 0);
    Close(sharedCard);
    ASSERT_EQ(Bring(sharedCard), 0);  // the card was gone: built anew from plant b
    EXPECT_EQ(ReadSpeed(sharedCard), 2222);
    Close(sharedCard);
}

TEST_F(SharedCard, CardOfProcessesThatDiedIsBuiltAnew) {
    pid_t child = Fork([&] { return Bring(sharedCard) != 0 ? 1 : 0; });  // exits without closing
    ASSERT_EQ(ExitCodeOf(child), 0);
    UsePlant("b.toml", plantB);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Bring(sharedCard), 0);
    // Built anew from the plant now named, and only said so.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cifsim: plant " + dir + "/b.toml\n");
    EXPECT_EQ(ReadSpeed(sharedCard), 2222);
    Close(sharedCard);
}

// A written value outlives the card, as a real plant's does, while the plant file stays as it
// was; a changed plant file, or a kept-values file that was tampered with, gives the plant's own.
TEST_F(SharedCard, WrittenValuesAreKeptForTheSamePlantFile) {
    auto writeSpeed = [&](uint8_t high, uint8_t low) {
        CifMessage write = Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {high, low}, 60);
        CifMessage reply{};
        return DevPutMessage(sharedCard, &write, 100) == 0 && DevGetMessage(sharedCard, sizeof reply, &reply, 100) == 0 &&
               reply.f == 0;
    };
    ASSERT_EQ(Bring(sharedCard), 0);
    ASSERT_TRUE(writeSpeed(0x01, 0xC8));  // 456
    Close(sharedCard);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Bring(sharedCard), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cifsim: plant " + dir + "/a.toml, with the values written in earlier runs\n");
    EXPECT_EQ(ReadSpeed(sharedCard), 456);
    Close(sharedCard);

    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".values") kept = entry.path().string();
    ASSERT_FALSE(kept.empty());
    struct stat info;
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Cut short, the file is not used at all.
    std::filesystem::resize_file(kept, std::filesystem::file_size(kept) - 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Bring(sharedCard), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cifsim: plant " + dir + "/a.toml, whose kept values cannot be read: its own values are used\n");
    EXPECT_EQ(ReadSpeed(sharedCard), 1111);
    ASSERT_TRUE(writeSpeed(0x03, 0x09));  // 777
    Close(sharedCard);

    std::ofstream(dir + "/a.toml", std::ios::app) << "# changed\n";
    testing::internal::CaptureStderr();
    ASSERT_EQ(Bring(sharedCard), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cifsim: plant " + dir + "/a.toml, changed since values were last written: its own values are used\n");
    EXPECT_EQ(ReadSpeed(sharedCard), 1111);
    Close(sharedCard);
}

// Two cards of one plant written at once by two processes: each card keeps its own values, and
// no write fails to be kept.
TEST_F(SharedCard, TwoCardsWritingAtOnceKeepTheirOwnValues) {
    constexpr unsigned short cards[2] = {sharedCard, sharedCard + 1};
    constexpr int writes = 300;
    const std::string said = dir + "/writers.err";
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = Fork([&] {
            std::freopen(said.c_str(), "a", stderr);
            int failures = Bring(cards[w]) != 0;
            for (int i = 0; i < writes; ++i) {
                const int value = 1000 + 4000 * w + i;
                CifMessage write = Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite,
                                           {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}, 60);
                CifMessage reply{};
                failures += DevPutMessage(cards[w], &write, 100) != 0 ||
                            DevGetMessage(cards[w], sizeof reply, &reply, 100) != 0 || reply.f != 0;
            }
            Close(cards[w]);
            return failures;
        });
    }
    for (pid_t writer : writers) EXPECT_EQ(ExitCodeOf(writer), 0);
    std::ifstream in(said);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("cannot be kept"), std::string::npos) << text;
    for (int w = 0; w < 2; ++w) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(Bring(cards[w]), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "cifsim: plant " + dir + "/a.toml, with the values written in earlier runs\n");
        EXPECT_EQ(ReadSpeed(cards[w]), 1000 + 4000 * w + writes - 1) << "card " << cards[w];
        Close(cards[w]);
    }
    ResetCards();
    shm_unlink(("/cifsim-" + std::to_string(geteuid()) + "-" + getenv("CIFSIM_NAMESPACE") + "-card" +
                std::to_string(cards[1]))
                   .c_str());
}

// A FIFO under the values file's name would hold the card's first open for ever.
TEST_F(SharedCard, ValuesFileThatIsAFifoIsRefusedWithoutWaiting) {
    const std::string kept = ValuesFileOf(dir + "/a.toml", sharedCard);
    ASSERT_EQ(mkfifo(kept.c_str(), 0600), 0);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t opening = Fork([&] {
        dup2(errors[1], 2);
        int failures = Bring(sharedCard) != 0;
        failures += ReadSpeed(sharedCard) != 1111;
        Close(sharedCard);
        return failures;
    });
    close(errors[1]);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = waitpid(opening, &status, WNOHANG);
        if (done == 0) usleep(10 * 1000);
    }
    if (done == 0) {
        kill(opening, SIGKILL);
        waitpid(opening, &status, 0);
    }
    EXPECT_EQ(done, opening) << "the open waited on the FIFO";
    EXPECT_TRUE(done == opening && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(errors[0]);
    EXPECT_NE(said.find("cifsim: the plant's values are not kept: " + kept + " refused: a FIFO\n"), std::string::npos)
        << said;
}

// Values another user could have planted are not taken, nor written where that user chose.
TEST_F(SharedCard, ValuesInAFileOrFolderOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* what;
        bool ownerOfFile;         // the file given to the other user, else the folder
        mode_t folderMode;
        bool folderOfOther;
        std::string reason;
    };
    const Case cases[] = {
        {"file of another user", true, 0700, false, "a file of another user (uid 65534)"},
        {"folder of another user", false, 0755, true, "a folder of another user (uid 65534)"},
        {"folder others write to without the sticky bit", false, 0777, false,
         "a folder other users can write to without the sticky bit (mode 0777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir + "/state-" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        setenv("CIFSIM_STATE_DIR", folder.c_str(), 1);
        ASSERT_EQ(Bring(sharedCard), 0);
        CifMessage write = Request(fmsCr, 100, 0, 1, typeUint16, cifServiceWrite, {0x01, 0xC8}, 60);  // 456
        CifMessage reply{};
        ASSERT_EQ(DevPutMessage(sharedCard, &write, 100), 0);
        ASSERT_EQ(DevGetMessage(sharedCard, sizeof reply, &reply, 100), 0);
        Close(sharedCard);
        const std::string kept = ValuesFileOf(dir + "/a.toml", sharedCard);
        if (c.ownerOfFile) ASSERT_EQ(chown(kept.c_str(), nobody, nobody), 0);
        if (c.folderOfOther) ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(Bring(sharedCard), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refused = c.ownerOfFile ? kept : "folder " + folder;
        EXPECT_NE(said.find("cifsim: the plant's values are not kept: " + refused + " refused: " + c.reason + "\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(ReadSpeed(sharedCard), 1111) << "the plant's own value";
        Close(sharedCard);
        ResetCards();
        shm_unlink(SharedPath().c_str() + 8);
    }
}

TEST_F(SharedCard, ProcessThatDiedHoldingTheCardsLockDoesNotStopTheOthers) {
    ASSERT_EQ(Bring(sharedCard), 0);
    pid_t child = Fork([&] {
        if (Bring(sharedCard) != 0) return 1;
        LockCard(*HandleOf(sharedCard));
        _exit(0);  // dies with the lock held
        return 0;
    });
    ASSERT_EQ(ExitCodeOf(child), 0);
    EXPECT_EQ(ReadSpeed(sharedCard), 1111);
    Close(sharedCard);
}

TEST_F(SharedCard, CardOfDeadProcessesIsRemovedWhenAnyCardIsOpened) {
    pid_t child = Fork([&] { return Bring(sharedCard) != 0 ? 1 : 0; });  // exits without closing
    ASSERT_EQ(ExitCodeOf(child), 0);
    struct stat info;
    ASSERT_EQ(stat(SharedPath().c_str(), &info), 0);
    ASSERT_EQ(Bring(sharedCard + 1), 0);
    EXPECT_NE(stat(SharedPath().c_str(), &info), 0);
    Close(sharedCard + 1);
}

TEST_F(SharedCard, BadPlantFileIsRefusedAtOpenWithItsReason) {
    UsePlant("a.toml", "[[station]]\ncr = 1\nprotocol = \"CAN\"\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DevOpenDriver(sharedCard), plantRefused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cifsim: plant file refused: " + dir + "/a.toml:3: protocol: expected one of FMS, FDL, fms, fdl\n");
    struct stat info;
    EXPECT_NE(stat(SharedPath().c_str(), &info), 0);
}

// What a creator killed before sizing the object, or a run of another layout, left and nobody
// holds any more: the card is built anew in it, without a word about the old object (only the
// plant it was built from is named, as for every card built).
TEST_F(SharedCard, LeftSharedMemoryThatNobodyHoldsIsBuiltAnew) {
    struct Variant {
        const char* what;
        size_t size;
        uint32_t tag;
    };
    const Variant variants[] = {{"empty: its creator was killed before sizing it", 0, 0},
                                {"other size", sizeof(CardState) - 8, cardStateTag},
                                {"other tag", sizeof(CardState), 0x12345678}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        std::string name = SharedPath().substr(8);
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(v.size)), 0);
        if (v.size > 0) ASSERT_EQ(pwrite(fd, &v.tag, sizeof v.tag, 0), static_cast<ssize_t>(sizeof v.tag));
        close(fd);
        testing::internal::CaptureStderr();
        ASSERT_EQ(Bring(sharedCard), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "cifsim: plant " + dir + "/a.toml\n");
        EXPECT_EQ(ReadSpeed(sharedCard), 1111);
        Close(sharedCard);
        struct stat info;
        EXPECT_NE(stat(SharedPath().c_str(), &info), 0) << "the last close left it";
    }
}

// Held by a live process of another layout: refused, said so, left alone.
// A directory or a link under the card's name is no card: refused, and said what it is.
TEST_F(SharedCard, DirectoryOrLinkUnderTheCardsNameIsRefusedForWhatItIs) {
    struct Case {
        const char* what;
        bool directory;
        std::string text;
    };
    const std::string file = SharedPath();
    const std::string uid = std::to_string(geteuid());
    const Case cases[] = {
        {"a directory", true,
         "shared memory " + file + " is a directory of uid " + uid + ", not a card; refused. Its owner or root can "
         "remove it: rm -r " + file},
        {"a link", false,
         "shared memory " + file + " is a symbolic link of uid " + uid + ", not a card; refused. Its owner or root can "
         "remove it: rm " + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.directory)
            ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
        else
            ASSERT_EQ(symlink((dir + "/a.toml").c_str(), file.c_str()), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DevOpenDriver(sharedCard), sharedCardFailed);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cifsim: card 3: " + c.text + "\n"), std::string::npos) << said;
        rmdir(file.c_str());
        unlink(file.c_str());
    }
}

TEST_F(SharedCard, SharedMemoryOfAnotherLayoutInUseIsRefusedAndLeftAlone) {
    struct Variant {
        const char* what;
        size_t size;
        uint32_t tag;
        uint32_t pointerBits;
        const char* layout;   // as the refusal names it
    };
    const Variant variants[] = {
        {"other size", sizeof(CardState) - 8, cardStateTag, 64, "another layout;"},
        {"other tag", sizeof(CardState), 0x12345678, 64, "another layout or version;"},
        // A word size only where the object is a card's: random bytes name none.
        {"random bytes", sizeof(CardState), 0x81D2A12A, 2178052394u, "another layout or version;"},
    };
    for (const Variant& v : variants) {
        std::string name = SharedPath().substr(8);
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << v.what;
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(v.size)), 0);
        ASSERT_EQ(pwrite(fd, &v.tag, sizeof v.tag, 0), static_cast<ssize_t>(sizeof v.tag));
        ASSERT_EQ(pwrite(fd, &v.pointerBits, sizeof v.pointerBits, offsetof(CardState, pointerBits)),
                  static_cast<ssize_t>(sizeof v.pointerBits));
        ASSERT_EQ(flock(fd, LOCK_SH), 0);  // a user of that layout
        testing::internal::CaptureStderr();
        EXPECT_EQ(DevOpenDriver(sharedCard), sharedCardFailed) << v.what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cifsim: card 3: shared memory " + SharedPath()), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("is in use by processes of ") + v.layout), std::string::npos) << said;
        uint32_t tag = 0;
        ASSERT_EQ(pread(fd, &tag, sizeof tag, 0), static_cast<ssize_t>(sizeof tag));
        EXPECT_EQ(tag, v.tag) << v.what;
        close(fd);
        shm_unlink(name.c_str());
    }
}

}  // namespace
}  // namespace simtest
