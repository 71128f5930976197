// The numbers given up on, as the instance's processes share them: each stays known until its
// reply comes however many follow it, the next request's number passes over them, and when
// every number has been given up on the one given up longest ago is taken again.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>
#include "card/outstanding.h"
#include "instance_area.h"
#include "platform/named_mutex.h"

namespace {

class GivenUp : public ::testing::Test {
protected:
    char name[48] = {};
    InstanceArea area{};
    OutstandingRecord* record = nullptr;

    void SetUp() override {
        std::snprintf(name, sizeof name, "RARURGIVENUP%d", static_cast<int>(getpid()));
        const MutexHandle mutex = CreateNamedMutex(name);
        area.mutex = mutex;
        ASSERT_NE(mutex, nullptr);
        record = OutstandingOf(&area);
        ASSERT_NE(record, nullptr);
    }

    void TearDown() override {
        CloseNamedMutex(area.mutex);
        shm_unlink((std::string("/") + name).c_str());
    }
};

TEST_F(GivenUp, NumbersStayKnownUntilTheirRepliesCome) {
    struct Case {
        const char* what;
        std::vector<int> givenUp;    // in order
        std::vector<int> answered;   // their late replies came
        int from;
        int taken;
    };
    std::vector<int> twenty, all, allButOne;
    for (int n = 0; n < 20; ++n) twenty.push_back(n);
    for (int n = 0; n < 256; ++n) all.push_back((n + 100) % 256);   // 100 first, 99 last
    for (int n = 0; n < 256; ++n)
        if (n != 200) allButOne.push_back(n);
    const Case cases[] = {
        {"none given up", {}, {}, 7, 7},
        {"the first of twenty, passed over", twenty, {}, 0, 20},
        {"a late reply frees its number", twenty, {5}, 0, 5},
        {"every number but one", allButOne, {}, 201, 200},
        {"every number: the one given up longest ago", all, {}, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *record = OutstandingRecord{};
        record->tag = 0;
        record = OutstandingOf(&area);   // set up afresh, nothing given up
        for (int n : c.givenUp) AddStale(record, static_cast<uint8_t>(n));
        for (int n : c.answered) CountStaleDrop(record, static_cast<uint8_t>(n));
        for (int n : c.givenUp) {
            bool answered = false;
            for (int a : c.answered) answered = answered || a == n;
            EXPECT_EQ(IsStale(record, static_cast<uint8_t>(n)), !answered) << n;
        }
        EXPECT_EQ(TakeNumber(record, static_cast<uint8_t>(c.from)), c.taken);
    }
    // Taken again, the oldest is no longer given up on; given up on once more, it is the newest,
    // and the next oldest follows.
    EXPECT_FALSE(IsStale(record, 100));
    AddStale(record, 100);
    EXPECT_EQ(TakeNumber(record, 3), 101);
}

}   // namespace
