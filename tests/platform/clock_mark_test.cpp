// The mark of an exchange's put and the reply timed from it: on the processor's tick counter
// once it is scaled, the same span as two clock reads give, and the clock again where the
// ticks cannot say.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cpu_ticks.h"

namespace {
// The scale comes from two marks a tenth of a second or more apart.
void ScaleTheTicks() {
    MarkNow();
    SleepMicros(cputicks::calibrationSpanMicros + 20000, ClockUser::Driver);
    MarkNow();
}

TEST(ClockMark, TheTicksAreScaledWhereTheProcessorHasAnInvariantCounter) {
    ScaleTheTicks();
    if (!cputicks::CounterIsInvariant()) GTEST_SKIP() << "no invariant tick counter: replies timed on the clock";
    const uint32_t scale = cputicks::microsPerTickQ32.load();
    ASSERT_NE(scale, 0u);
    // The rate lies in the range the scale accepts.
    const double ticksPerMicro = 4294967296.0 / scale;
    EXPECT_GE(ticksPerMicro, double(cputicks::fewestTicksPerMicro));
    EXPECT_LE(ticksPerMicro, double(cputicks::mostTicksPerMicro));
}

// Whatever times it, a span lies between the clock's readings around it, to a microsecond of
// rounding and the rate's error (a part in 10^4 at worst), also beyond 2^32 ticks.
TEST(ClockMark, ASpanIsWhatTheClockSaysOfIt) {
    ScaleTheTicks();
    for (uint64_t micros : {0ull, 50ull, 900ull, 15000ull, 120000ull, 1500000ull}) {
        const uint64_t beforeMark = NowMicros();
        const ClockMark mark = MarkNow();
        const uint64_t afterMark = NowMicros();
        SleepMicros(micros, ClockUser::Card);
        const uint64_t before = NowMicros();
        const uint64_t span = MicrosSince(mark);
        const uint64_t after = NowMicros();
        const uint64_t slack = 2 + (after - beforeMark) / 5000;
        EXPECT_GE(span + slack, before - afterMark) << micros;
        EXPECT_LE(span, after - beforeMark + slack) << micros;
        EXPECT_GE(span + slack, micros) << micros;
    }
}

// A mark without ticks (a processor without the counter) is timed on the clock; ticks ahead
// of now (a core whose counter is not in step with the mark's) give no time, never a wrapped
// span of centuries.
TEST(ClockMark, AMarkWithoutTicksIsTimedOnTheClockAndTicksAheadGiveNoTime) {
    ScaleTheTicks();
    const ClockMark clockOnly{NowMicros(), 0};
    SleepMicros(2000, ClockUser::Card);
    const uint64_t before = NowMicros() - clockOnly.micros;
    const uint64_t span = MicrosSince(clockOnly);
    EXPECT_GE(span, before);
    EXPECT_LT(span, before + 100000u);
    if (!cputicks::CounterIsInvariant()) return;
    EXPECT_EQ(MicrosSince(ClockMark{0, cputicks::ReadTicks() + 1'000'000'000ull}), 0u);
}
}   // namespace
