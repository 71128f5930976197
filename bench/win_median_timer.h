// A self-timed benchmark loop for the Windows programs (Google Benchmark is not built for
// mingw): the performance counter read around a batch of calls, each batch sized to last about
// the time asked, the rows' repetitions taken in turn (row 1, row 2, ..., row 1, ...) so that a
// figure and its floor see the same load, and the median of each row's repetitions per call.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs a row's body the given number of times and gives the nanoseconds it took.
using Batch = std::function<double(uint64_t calls)>;

double CounterNanos(int64_t ticks);

// The loop is inlined into the batch, so that a row of a few nanoseconds is not measured
// with a call through std::function each time.
template <typename Body>
Batch BatchOf(Body body) {
    return [body](uint64_t calls) mutable {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (uint64_t i = 0; i < calls; ++i) body();
        QueryPerformanceCounter(&end);
        return CounterNanos(end.QuadPart - start.QuadPart);
    };
}

struct TimedRow {
    std::string name;
    Batch batch;
    uint64_t callsPerRepetition = 0;
    std::vector<double> nsPerCall;   // one a repetition
};

// Sizes each row's batch, then runs the repetitions in turn.
void RunInterleaved(std::vector<TimedRow>& rows, int repetitions, double secondsPerRepetition);
double MedianOf(std::vector<double> values);
