// Value encodings of the stations, live values, the bus time of a reply and the trace.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include "sim/bus_timing.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// `pattern` is the whole 32-bit word, exponent in the top byte and mantissa in the lower three,
// both two's complement. The mantissa is a fraction of 2^23.
struct SiemensCase {
    float value;
    uint32_t pattern;
};

TEST(SiemensFloat, FollowsTheFormatsDefinition) {
    // 100 is 0x07640000: 0x640000 / 2^23 = 0.78125, times 2^7. For -100 the mantissa is negated as
    // a whole, giving 0x9C0000, with no separate sign bit. Zero is written with the lowest
    // exponent, -128.
    const SiemensCase cases[] = {{1.0f, 0x01400000}, {-1.0f, 0x01C00000}, {0.5f, 0x00400000}, {2.0f, 0x02400000},
                                 {100.0f, 0x07640000}, {-100.0f, 0x079C0000}, {0.0f, 0x80000000}, {0.75f, 0x00600000}};
    for (const SiemensCase& c : cases) {
        EXPECT_EQ(FloatToSiemens(c.value), c.pattern) << c.value;
        EXPECT_EQ(SiemensToFloat(c.pattern), c.value) << c.value;
    }
    // Patterns the card never writes still mean what the definition says.
    EXPECT_EQ(SiemensToFloat(0x00200000), 0.25f);  // not normalized
    EXPECT_EQ(SiemensToFloat(0x01800000), -2.0f);  // mantissa -1.0
    // A zero mantissa means zero whatever the exponent, here 5.
    EXPECT_EQ(SiemensToFloat(0x05000000), 0.0f);
    // A normalized mantissa stores its leading one and so holds 23 significant bits against a
    // float's 24. The last bit can be lost on the way, hence the comparison with tolerance.
    EXPECT_FLOAT_EQ(SiemensToFloat(FloatToSiemens(0.001f)), 0.001f);
    // Out of range: the largest magnitude of the sign (FLT_MAX needs exponent 128), or zero.
    EXPECT_EQ(FloatToSiemens(3.4028235e38f), 0x7F7FFFFFu);
    // The negative limit is mantissa -1.0 times 2^127, which two's complement allows; the positive
    // one stops one step short of +1.0, at 0x7FFFFF.
    EXPECT_EQ(FloatToSiemens(-3.4028235e38f), 0x7F800000u);
    EXPECT_EQ(FloatToSiemens(1e-45f), 0x80000000u);
}

TEST_F(SimCard, TypedValuesFollowTheStationsByteOrder) {
    Plant plant = SmallPlant();
    // The order is part of the plant, so it is changed before Start hands the plant to the card.
    // -2 is FFFFFFFE and is then stored with FE first.
    plant.stations[1].order = ByteOrder::LsbFirst;
    plant.stations[1].objects.push_back(ObjectSpec{30, "", objectSimple, typeInt32, 1, 0, {}, {}});
    Start(plant);
    ASSERT_TRUE(SetInteger(card, philipsCr, 30, -2));
    EXPECT_EQ(GetBytes(card, philipsCr, 30), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    // SetInteger counts elements from 0 while a request's subindex counts from 1: element 2 is
    // read back with subindex 3. -300 is 0xFED4.
    ASSERT_TRUE(SetInteger(card, fmsCr, 101, -300, 2));
    EXPECT_EQ(Values(Answer(Read(fmsCr, 101, 3, 1, typeInt16))), Bytes({0xFE, 0xD4}));
    EXPECT_EQ(GetInteger(card, fmsCr, 101, 3), -4);
    ASSERT_TRUE(SetFloat(card, fmsCr, 102, -2.5f));
    EXPECT_EQ(GetBytes(card, fmsCr, 102), Bytes({0xC0, 0x20, 0x00, 0x00}));  // IEEE on a plain station
    EXPECT_FALSE(SetInteger(card, fmsCr, 101, 1, 4));  // past the last element
    // Values must fit the object: three bytes do not match a uint16, and the nine characters below
    // exceed the string's eight.
    EXPECT_FALSE(SetBytes(card, fmsCr, 100, {1, 2, 3}));
    EXPECT_FALSE(SetString(card, fmsCr, 103, "too long!"));
}

TEST_F(SimCard, LiveValuesRunWithTheClock) {
    Plant plant = SmallPlant();
    auto& objects = plant.stations[0].objects;
    // The numbers of a live value are its low end, its high end and a time in ms: the full period
    // for the ramp and the sine, the time per step for the counter and the toggle.
    objects.push_back(ObjectSpec{200, "", objectSimple, typeInt16, 1, 0, {}, {LiveKind::Ramp, 0, 1000, 10000}});
    objects.push_back(ObjectSpec{201, "", objectSimple, typeUint16, 1, 0, {}, {LiveKind::Counter, 5, 7, 1000}});
    objects.push_back(ObjectSpec{202, "", objectSimple, typeBoolean, 1, 0, {}, {LiveKind::Toggle, 0, 1, 500}});
    objects.push_back(ObjectSpec{203, "", objectSimple, typeFloat, 1, 0, {}, {LiveKind::Sine, -10, 10, 4000}});
    Start(plant);
    struct At {
        uint64_t ms;
        int64_t ramp, counter, toggle;
        float sine;
    };
    // At 2500 ms the ramp is at a quarter of 1000, the counter has made two steps (7), the toggle
    // five (1), and the sine stands at 225 degrees, 10 * -0.7071. At 12000 ms the ramp has wrapped
    // and is 2000 ms into its second period.
    const At moments[] = {{0, 0, 5, 0, 0.0f},          {1000, 100, 6, 0, 10.0f},  {2000, 200, 7, 0, 0.0f},
                          {2500, 250, 7, 1, -7.0710678f}, {3000, 300, 5, 0, -10.0f}, {12000, 200, 5, 0, 0.0f}};
    uint64_t now = 0;
    for (const At& at : moments) {
        // The clock moves by a step, not to a moment, so the time already passed is taken off. The
        // moments must ascend, since the unsigned difference would wrap.
        AdvanceVirtualClock(at.ms * 1000 - now);
        now = at.ms * 1000;
        EXPECT_EQ(GetInteger(card, fmsCr, 200), at.ramp) << at.ms;
        EXPECT_EQ(GetInteger(card, fmsCr, 201), at.counter) << at.ms;
        EXPECT_EQ(GetInteger(card, fmsCr, 202), at.toggle) << at.ms;
        EXPECT_NEAR(GetFloat(card, fmsCr, 203), at.sine, 1e-4) << at.ms;
    }
    // A read sees the live value too, in the station's encoding.
    EXPECT_EQ(Values(Answer(Read(fmsCr, 201, 0, 1, typeUint16))), Bytes({0, 5}));
}

TEST(BusTiming, GrowsWithTheBytesAndFallsWithTheRate) {
    // A rate of 0 turns the bus model off: no exchange takes time.
    EXPECT_EQ(BusTimeMicros(0, 8, 240), 0u);
    uint64_t small12 = BusTimeMicros(12000000, 8, 10), large12 = BusTimeMicros(12000000, 8, 248);
    uint64_t small15 = BusTimeMicros(1500000, 8, 10), large15 = BusTimeMicros(1500000, 8, 248);
    EXPECT_NEAR(static_cast<double>(small12), 55, 15);
    EXPECT_NEAR(static_cast<double>(large12), 300, 50);
    EXPECT_NEAR(static_cast<double>(small15), 400, 60);
    EXPECT_NEAR(static_cast<double>(large15), 2200, 250);
    EXPECT_GT(BusTimeMicros(9600, 8, 10), 50000u);
}

TEST_F(SimCard, BusModelDelaysEachReplyByItsTelegrams) {
    Plant plant = SmallPlant();
    plant.board.baudRate = 9600;
    Start(plant);
    CifMessage reply{};
    ASSERT_EQ(Exchange(Read(fmsCr, 101, 0, 4, typeInt16), reply, 1000), 0);
    // The reply has 8 head bytes and 4 elements of 2 bytes, 16 in all. Equality can be exact
    // because Start set the virtual clock to 0 and only the exchange should move it.
    EXPECT_EQ(NowMicros(), BusTimeMicros(9600, 8, 16));
}

TEST(Trace, WritesEveryMessageAsReadableText) {
    char path[] = "/tmp/cifsim-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // In a child, so that the setting and the card are the child's alone.
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        // Set before the driver calls, whose results go unchecked here because a failure would
        // show in the compared text.
        setenv("CIFSIM_TRACE", path, 1);
        ResetVirtualClock();
        UsePrivateCard(card, SmallPlant());
        DevOpenDriver(card);
        DevInitBoard(card, nullptr);
        CifMessage request = Read(fmsCr, 100, 0, 1, typeUint16, 4);
        CifMessage reply{};
        DevPutMessage(card, &request, 100);
        DevGetMessage(card, sizeof reply, &reply, 100);
        // The mailbox is empty by now, so this get waits out its 100 ms: that gives the last line
        // its time of 0.100000 and rc=-18.
        DevGetMessage(card, sizeof reply, &reply, 100);
        // _exit skips the exit handlers and the buffers inherited from the test runner, so the
        // trace lines must have reached the file by themselves.
        _exit(0);
    }
    int status = 0;
    // The file is read only after the child has ended, when the trace is complete.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    EXPECT_EQ(text.str(),
              "         0.000000 put rc=0 rx=1 tx=16 ln=8 nr=4 a=0 f=0 b=17 e=0 read cr=1 data 01 00 64 00 00 01 06 82\n"
              "         0.000000 get rc=0 rx=16 tx=1 ln=10 nr=4 a=0 f=0 b=17 e=0 read cr=1 data 01 00 64 00 00 01 06 82 12 34\n"
              "         0.100000 get rc=-18\n");
}

}  // namespace
}  // namespace simtest
