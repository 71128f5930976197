// Hostile writes into the block the instance's processes share beside its mutex, made between a
// host's reads through ZemMain as a crashed writer, another build or a stray tool of the same user
// could make them through the object in /dev/shm: the reads go on with the station's values, and
// a mailbox record that no driver wrote is set up afresh with one log line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "card/outstanding.h"
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "platform/named_mutex.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/zem_call.h"
#include "zem_main.h"

namespace {

// Instance numbers of this file: one per word size (their mutexes differ in layout).
constexpr int32_t instance = sizeof(void*) == 8 ? 65 : 67;
constexpr unsigned short card = 1;
// Where the shared bytes begin in the mutex's object, and where the counters keep their CR map.
constexpr size_t sharedAt = 4096;
constexpr size_t crMapAt = 256 + 112;
const std::string resetLine = "RARUR> Mail box record beside the instance mutex not valid, set up afresh";

cifsim::Plant OneStationPlant() {
    cifsim::StationSpec fms;
    fms.cr = 1;
    fms.reconnectMs = 0;
    fms.objects = {{.index = 10, .dataType = cifsim::typeUint16, .bytes = {0x12, 0x34}}};
    cifsim::Plant plant;
    plant.stations = {fms};
    return plant;
}

struct Write {
    size_t at;   // from the start of the shared bytes
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

std::vector<uint8_t> OurTagWith(uint8_t pending) {
    std::vector<uint8_t> bytes(8, 0);
    std::memcpy(bytes.data(), &outstandingTag, 4);
    bytes[4] = pending;
    return bytes;
}

class SharedBlock : public ::testing::Test {
protected:
    InstanceArea area{};
    ScratchDir dir;

    void SetUp() override {
        ResetVirtualClock();
        cifsim::ResetCards();
        ASSERT_TRUE(cifsim::UsePrivateCard(card, OneStationPlant()));
        char fileName[16];
        std::snprintf(fileName, sizeof fileName, "RARUR%02d.INT", static_cast<int>(instance));
        dir.Write(fileName, "CARD=1\nA = 1, 7, N, 0, 0\n");
        UnlinkInstanceMutex(instance);
        StartParams start{};
        start.startTimeout = 10;
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
    }

    void TearDown() override {
        if (area.shutDown == 0) Call(functionEndZem, nullptr);
        UnlinkInstanceMutex(instance);
        cifsim::ResetCards();
    }

    int32_t Call(int32_t function, void* params) { return CallZem(area, instance, function, params); }

    // Through the object's name, as another program would.
    static void WriteIntoObject(const Write& w) {
        char name[32];
        std::snprintf(name, sizeof name, "/dev/shm/SEMZEMPH%02d", static_cast<int>(instance));
        int fd = open(name, O_RDWR);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(pwrite(fd, w.bytes.data(), w.bytes.size(), static_cast<off_t>(sharedAt + w.at)),
                  static_cast<ssize_t>(w.bytes.size()));
        close(fd);
    }
};

TEST_F(SharedBlock, HostileBytesNeitherCrashNorChangeAValue) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        int resetLines;   // how often the mailbox record is said to be set up afresh
    };
    const Case cases[] = {
        {"0xFF over the counters' CR map", {{crMapAt, std::vector<uint8_t>(256, 0xFF)}}, 0},
        {"0xFF over the mailbox record", {{0, std::vector<uint8_t>(256, 0xFF)}}, 1},
        {"our tag with a pending flag no driver writes", {{0, OurTagWith(7)}}, 1},
        {"random bytes over the mailbox record and the numbers given up on",
         {{0, Random(256, 1)}, {givenUpOffset, Random(sizeof(GivenUpNumbers), 2)}},
         1},
        {"random bytes over the whole block", {{0, Random(namedMutexSharedBytes, 3)}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        GateRecord::ExchangeView gate{};
        alignas(4) uint8_t value[4] = {};
        gate.cr = 1;
        gate.memtype = 6;
        gate.objAddr = 10 << 16;
        gate.bit = -1;
        gate.count = 1;
        gate.value = value;
        ASSERT_EQ(Call(functionSingleRead, &gate), resultDone);
        ClearLog();
        for (const Write& w : c.writes) WriteIntoObject(w);
        for (int i = 0; i < 20; ++i) {
            std::memset(value, 0xEE, sizeof value);
            int32_t result = Call(functionSingleRead, &gate);
            if (result == resultDone) EXPECT_EQ(value[2] | value[3] << 8, 0x1234) << i;
            if (i > 0) EXPECT_EQ(result, resultDone) << i;
        }
        const std::vector<std::string> log = CapturedTexts();
        EXPECT_EQ(std::count(log.begin(), log.end(), resetLine), c.resetLines);
    }
}

}   // namespace
