#include "bench/win_median_timer.h"

#include <algorithm>

namespace {
uint64_t CallsFor(Batch& batch, double secondsPerRepetition);
}

double CounterNanos(int64_t ticks) {
    static const double nanosPerTick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    return static_cast<double>(ticks) * nanosPerTick;
}

void RunInterleaved(std::vector<TimedRow>& rows, int repetitions, double secondsPerRepetition) {
    for (TimedRow& row : rows) row.callsPerRepetition = CallsFor(row.batch, secondsPerRepetition);
    for (int r = 0; r < repetitions; ++r)
        for (TimedRow& row : rows)
            row.nsPerCall.push_back(row.batch(row.callsPerRepetition) / static_cast<double>(row.callsPerRepetition));
}

double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {
// The batch grows until it lasts a tenth of a repetition, then is scaled to the whole: the
// counter's resolution (100 ns under Wine) and its own cost stay far below a part in 10^3.
uint64_t CallsFor(Batch& batch, double secondsPerRepetition) {
    const double wantedNs = secondsPerRepetition * 1e9;
    uint64_t calls = 1;
    double ns = batch(calls);
    while (ns < wantedNs / 10 && calls < (uint64_t{1} << 40)) {
        calls *= 2;
        ns = batch(calls);
    }
    if (ns <= 0 || ns >= wantedNs) return calls;
    return std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(calls) * wantedNs / ns));
}
}
