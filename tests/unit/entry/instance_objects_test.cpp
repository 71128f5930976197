// What ColdStart meets under the instance's name and card: objects that earlier runs left (of
// the other word size, a creator killed half-way) are no hindrance, and another live instance
// on the same card is named in a warning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/unit/entry/instance_fixture.h"
#include "function_number.h"

namespace {
// The errors, and the warnings about the given instance: tests of other binaries run at the
// same time with instances of their own.
std::vector<std::string> ErrorTexts(int32_t warnedOf = -1) {
    const std::string warning = "RARUR> ColdStart() WARNING, instance " + std::to_string(warnedOf) + " ";
    std::vector<std::string> texts;
    for (const LogLine& line : CapturedLog())
        if (line.text.find("ERROR") != std::string::npos || line.text.rfind(warning, 0) == 0)
            texts.push_back(line.text);
    return texts;
}

TEST(ColdStartObjects, WhatEarlierRunsLeftUnderTheNameIsNoHindrance) {
    const bool wide = sizeof(void*) == 8;
    struct Head {
        uint32_t magic;
        uint8_t version;
        uint8_t pointerBytes;
        uint16_t mutexBytes;
        uint32_t published;
    };
    struct Case {
        const char* what;
        off_t size;
        Head head;
    };
    const Case cases[] = {
        {"a run of the other word size", 4096 + 65536,
         {0x5852554D, 3, static_cast<uint8_t>(wide ? 4 : 8), static_cast<uint16_t>(wide ? 24 : 40), 0x44414552}},
        {"a creator killed before sizing it", 0, {}},
        {"a creator killed before publishing it", 4096 + 65536, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance(52);
        const std::string path = "/" + instance.MutexName();
        int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        if (c.size > 0) ASSERT_EQ(pwrite(fd, &c.head, sizeof c.head, 0), static_cast<ssize_t>(sizeof c.head));
        close(fd);
        EXPECT_EQ(instance.Start(), resultDone);
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{});
        AutoCheckGate parse;
        EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultDone);
        EXPECT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
    }
}

// The card's one mailbox cannot tell two instances' replies apart: a second instance on a card
// hears of the first, one on another card of nothing; an instance that moved to another card
// or ended no longer counts.
TEST(ColdStartObjects, AnotherLiveInstanceOnTheSameCardIsNamedInAWarning) {
    Instance first(53);
    Instance second(54);
    first.dir.Write("RARUR53.INT", "CARD=2\nCONVERT=0\n");
    ASSERT_EQ(first.Start(), resultDone);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{});

    for (const char* card : {"CARD=2\nCONVERT=0\n", "CARD=1\nCONVERT=0\n"}) {
        SCOPED_TRACE(card);
        ClearLog();
        second.dir.Write("RARUR54.INT", card);
        ASSERT_EQ(second.Start(), resultDone);
        std::vector<std::string> expected;
        if (std::string(card) == "CARD=2\nCONVERT=0\n")
            expected.push_back(
                "RARUR> ColdStart() WARNING, instance 53 uses card 2 as well: the card's one mailbox cannot tell the "
                "two instances' replies apart, give each instance a card of its own");
        EXPECT_EQ(ErrorTexts(53), expected);
        ASSERT_EQ(second.Call(functionEndZem, nullptr), resultDone);
    }

    // Started again on another card without an end: still live, but no longer on card 2.
    first.dir.Write("RARUR53.INT", "CARD=1\nCONVERT=0\n");
    ASSERT_EQ(first.Start(), resultDone);
    ClearLog();
    second.dir.Write("RARUR54.INT", "CARD=2\nCONVERT=0\n");
    ASSERT_EQ(second.Start(), resultDone);
    EXPECT_EQ(ErrorTexts(53), std::vector<std::string>{});
    ASSERT_EQ(second.Call(functionEndZem, nullptr), resultDone);

    ASSERT_EQ(first.Call(functionEndZem, nullptr), resultDone);
    ClearLog();
    second.dir.Write("RARUR54.INT", "CARD=2\nCONVERT=0\n");
    ASSERT_EQ(second.Start(), resultDone);
    EXPECT_EQ(ErrorTexts(53), std::vector<std::string>{});
}

// The instances of other processes are found as well, and one whose process was killed (which
// never ended it) is not warned of.
TEST(ColdStartObjects, AnotherProcessesInstanceOnTheCardWarnsWhileItLives) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        Instance theirs(56);
        theirs.dir.Write("RARUR56.INT", "CARD=3\nCONVERT=0\n");
        const char started = theirs.Start() == resultDone ? 'y' : 'n';
        if (write(ready[1], &started, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char started = 0;
    ASSERT_EQ(read(ready[0], &started, 1), 1);
    ASSERT_EQ(started, 'y');

    const std::string warning =
        "RARUR> ColdStart() WARNING, instance 56 uses card 3 as well: the card's one mailbox cannot tell the two "
        "instances' replies apart, give each instance a card of its own";
    Instance mine(57);
    mine.dir.Write("RARUR57.INT", "CARD=3\nCONVERT=0\n");
    ASSERT_EQ(mine.Start(), resultDone);
    EXPECT_EQ(ErrorTexts(56), std::vector<std::string>{warning});
    ASSERT_EQ(mine.Call(functionEndZem, nullptr), resultDone);

    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ClearLog();
    ASSERT_EQ(mine.Start(), resultDone);
    EXPECT_EQ(ErrorTexts(56), std::vector<std::string>{});
    ASSERT_EQ(mine.Call(functionEndZem, nullptr), resultDone);
    UnlinkInstanceMutex(56);
    close(ready[0]);
    close(ready[1]);
}
}
