// Functions 1 and 11: the version messages, the instance mutex, the timeout, the starting state
// of the area, and the end with the two library outcomes.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/unit/entry/instance_fixture.h"
#include "function_number.h"

namespace {
// The mappings of the instance's mutex object in this process.
int MutexMappings(const Instance& instance) {
    // The kernel writes this listing fresh for each open, one line per mapping with the path at
    // its end, so the count holds for the moment of the call. A mapping whose object has been
    // unlinked gets " (deleted)" after its path and is not counted.
    std::ifstream maps("/proc/self/maps");
    const std::string object = "/dev/shm/" + instance.MutexName();
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        // The size check keeps the subtraction from wrapping on short lines such as anonymous
        // mappings. Comparing the full path at the end of the line keeps instance 5 from matching
        // the object of instance 50.
        if (line.size() >= object.size() && line.compare(line.size() - object.size(), object.size(), object) == 0)
            ++count;
    }
    return count;
}

// Checks the two version messages that open every start and returns the log after them,
// without the warnings about instances of other tests that run at the same time on card 0.
std::vector<LogLine> AfterVersionMessages(std::vector<LogLine> log) {
    const std::string otherInstance = "RARUR> ColdStart() WARNING, instance ";
    // erase() returns the line after the removed one, so the iterator moves on only when a line is
    // kept. Advancing in both cases would skip the line behind each removed one.
    for (auto line = log.begin(); line != log.end();)
        line = line->text.rfind(otherInstance, 0) == 0 ? log.erase(line) : line + 1;
    EXPECT_GE(log.size(), 2u);
    // ASSERT_ macros need a function returning void, so the size is checked with EXPECT_GE and the
    // early return protects log[0] and log[1] below.
    if (log.size() < 2) return {};
    const std::string prefix = "RARUR> Talvor Profibus driver 32 bit version ";
    const std::string& first = log[0].text;
    EXPECT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    // substr() throws when the start lies past the end. The min() turns a first line that is too
    // short into an empty version, which then fails the match with a readable message.
    const std::string version = first.substr(std::min(prefix.size(), first.size()));
    EXPECT_TRUE(std::regex_match(
        version, std::regex("Version 7\\.50 compiled on [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << version;
    EXPECT_EQ(log[0].level, logLevelError);
    // The second message must repeat the version text cut from the first one, build date and time
    // included, so the two cannot drift apart.
    EXPECT_EQ(log[1], (LogLine{logLevelError, "RarUR : ProfiBus driver," + version}));
    return {log.begin() + 2, log.end()};
}

std::vector<LogLine> Lines(const std::vector<std::string>& texts) {
    std::vector<LogLine> lines;
    for (const std::string& t : texts) lines.push_back({logLevelError, t});
    return lines;
}

// The start may rely on nothing it finds in the area. One case fills it with garbage including the
// shut-down mark. The other clears that mark and plants a pointer to real memory as the mutex,
// which a start that trusted the area would close as its own handle.
TEST(ColdStart, PutsADirtyAreaIntoItsStartingState) {
    // A page of this process standing in for a handle the area happens to hold.
    auto* page = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(page), MAP_FAILED);
    struct Case {
        const char* what;
        uint8_t shutDown;
        bool mutexIsLivePage;
    };
    const Case cases[] = {
        {"every byte 0xA5", 0xA5, false},
        {"a stray handle in an area that looks running", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance(47);
        std::memset(&instance.area, 0xA5, sizeof instance.area);
        // These two fields are set after the fill, which would otherwise overwrite them. In the
        // first case the mutex stays a pointer made of 0xA5 bytes, which must not be followed.
        instance.area.shutDown = c.shutDown;
        if (c.mutexIsLivePage) instance.area.mutex = page;

        ASSERT_EQ(instance.Start(0), resultDone);
        const std::vector<LogLine> rest = AfterVersionMessages(CapturedLog());
        EXPECT_EQ(rest, Lines({"RARUR> Opening init file RARUR47.INT", "RARUR> File RARUR47.INT not found.",
                               "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)", "RARUR> Timeout set to 1000 msec"}));
        const InstanceArea& area = instance.area;
        EXPECT_EQ(ByValue(area.timeoutMs), 1000);
        EXPECT_EQ(area.reserved, 0);
        EXPECT_EQ(area.msgCounter, 0);
        EXPECT_EQ(area.shutDown, 0);
        EXPECT_EQ(ByValue(area.autoCheck), 0);
        EXPECT_EQ(ByValue(area.boardReady), 0);
        EXPECT_EQ(ByValue(area.nameInitTried), 0);
        for (int cr = 0; cr < tableSize; ++cr) EXPECT_EQ(area.commState[cr], 1) << cr;
        EXPECT_EQ(area.crByLetter['A'], 1);
        EXPECT_EQ(area.crByLetter['C'], 3);
        EXPECT_NE(ByValue(area.mutex), nullptr);
        EXPECT_NE(ByValue(area.mutex), static_cast<void*>(page));
        EXPECT_EQ(MutexMappings(instance), 1);
        EXPECT_TRUE(Card().calls.empty()) << "the board is brought up on first use, not at start";
        // If the start had unmapped the stray pointer as an old handle, this write would end the
        // test process with a segmentation fault.
        page[0] = 7;  // still mapped
        EXPECT_EQ(page[0], 7);
    }
    munmap(page, 4096);
}

TEST(ColdStart, TakesTheTimeoutInTensOfMillisecondsWithinBounds) {
    struct Case {
        int32_t startTimeout;
        int32_t timeoutMs;
    };
    const int32_t largest = INT32_MAX / 30;  // 71582788: its 30-fold wait still fits
    // Zero and negative values give the default of 1000 ms. Near the top, 7158278 gives 71582780
    // ms, which is still within the bound, while 7158279 would give 71582790 ms and is held to
    // 71582788. INT32_MAX would overflow if it were multiplied by ten before the check.
    const Case cases[] = {
        {0, 1000}, {50, 500}, {1, 10}, {-1, 1000}, {INT32_MIN, 1000},
        {largest / 10, largest / 10 * 10}, {largest / 10 + 1, largest}, {INT32_MAX, largest},
    };
    Instance instance(48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startTimeout);
        ClearLog();
        ASSERT_EQ(instance.Start(c.startTimeout), resultDone);
        EXPECT_EQ(ByValue(instance.area.timeoutMs), c.timeoutMs);
        const std::vector<LogLine> log = CapturedLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), (LogLine{logLevelError, "RARUR> Timeout set to " + std::to_string(c.timeoutMs) + " msec"}));
        // The instance is shared by all cases, so each one ends it and the next start does not
        // meet a running instance.
        EXPECT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
    }
}

// A start overwrites the handle in the area, so an earlier one that is not closed first could
// never be closed later. Counting mappings shows such a leak, which the handle alone would not.
TEST(ColdStart, ASecondStartWithoutEndClosesTheEarlierHandle) {
    Instance instance(49);
    ASSERT_EQ(instance.Start(), resultDone);
    EXPECT_EQ(MutexMappings(instance), 1);
    ASSERT_EQ(instance.Start(), resultDone);
    EXPECT_NE(ByValue(instance.area.mutex), nullptr);
    EXPECT_EQ(MutexMappings(instance), 1) << "the earlier mapping is still there";
    AutoCheckGate parse;
    EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultDone);
    EXPECT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
    // One end must bring the count to zero. A mapping left over from the first start would still
    // be counted here.
    EXPECT_EQ(MutexMappings(instance), 0);
}

TEST(ColdStart, WithoutAMutexItFailsAndChangesNothingElse) {
    Instance instance(50);
    // An object of another layout that a live process holds: the platform refuses it.
    const std::string path = "/" + instance.MutexName();
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 12), 0);
    // The shared lock lasts as long as the descriptor stays open, so fd is closed only after the
    // failed start has been checked.
    ASSERT_EQ(flock(fd, LOCK_SH), 0);

    std::memset(&instance.area, 0x3C, sizeof instance.area);
    InstanceArea before;
    std::memcpy(&before, &instance.area, sizeof before);
    // The handle is the one field a failed start may change, and it must become null. The expected
    // copy therefore differs from the filled area in that field alone.
    before.mutex = nullptr;
    EXPECT_EQ(instance.Start(), resultRefused);
    EXPECT_EQ(AfterVersionMessages(CapturedLog()),
              Lines({"RARUR> ColdStart() ERROR, CreateMutex() error 71",
                     "RARUR> ColdStart() instance mutex /dev/shm/SEMZEMPH50 is in use by processes of another program "
                     "or layout, this one is " + std::to_string(sizeof(void*) * 8) +
                         "-bit; run the instance with one word size at a time (it is made anew once they have ended)"}));
    // Comparing raw bytes is sound here, padding included, because both sides come from the same
    // fill and the copy was made with memcpy.
    EXPECT_EQ(std::memcmp(&before, &instance.area, sizeof before), 0);
    close(fd);

    ClearLog();
    AutoCheckGate parse;
    EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultError);
    // After the failed start the handle is null, so a function that needs the mutex stops at the
    // wait and never parses the gate.
    EXPECT_EQ(CapturedLog(), Lines({"RARUR> ReqSem() ERROR requesting MUTEX semaphore 22"}));
}

TEST(EndZem, EndsTheInstanceAndLogsBothLibraryOutcomes) {
    struct Case {
        short exitCode;
        short closeCode;
        std::vector<std::string> log;
    };
    // The return codes are short but are logged as unsigned 32-bit numbers after sign extension:
    // -1 becomes 4294967295 and -20 becomes 4294967276. Positive codes such as 7 print unchanged.
    const Case cases[] = {
        {0, 0, {"RARUR> EndZem() exited board successfuly", "RARUR> EndZem() closed CIF driver successfuly"}},
        {-1, -20, {"RARUR> EndZem() error DevExitBoard(), rc= 4294967295", "RARUR> EndZem() error DevCloseDriver(), rc= 4294967276"}},
        {7, 0, {"RARUR> EndZem() error DevExitBoard(), rc= 7", "RARUR> EndZem() closed CIF driver successfuly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        Instance instance(51);
        // The init file must exist before the start that reads it. Card 2 makes it visible below
        // that the end uses the configured card.
        instance.dir.Write("RARUR51.INT", "CARD=2\n");
        ASSERT_EQ(instance.Start(), resultDone);
        ASSERT_EQ(instance.area.cardNumber, 2);
        // The log and the call sequence are compared whole below, so whatever the start left in
        // them has to go first.
        ClearLog();
        ResetCard();
        Card().Script(CardFn::ExitBoard, {c.exitCode});
        Card().Script(CardFn::Close, {c.closeCode});
        EXPECT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
        EXPECT_EQ(CapturedLog(), Lines(c.log));
        // The board is left before the driver is closed, and a failing exit does not keep the
        // close from being called. The end still reports success and drops the mutex in each case.
        EXPECT_EQ(Card().Sequence(), (std::vector<CardFn>{CardFn::ExitBoard, CardFn::Close}));
        for (const CardCall& call : Card().calls) EXPECT_EQ(call.card, 2);
        EXPECT_EQ(instance.area.shutDown, 1);
        EXPECT_EQ(ByValue(instance.area.mutex), nullptr);
        EXPECT_EQ(MutexMappings(instance), 0);
    }
}
}
