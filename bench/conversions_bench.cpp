// The conversions one value at a time, against an inline byte-swap copy of the same values.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "codec/siemens_float.h"

namespace {
constexpr size_t patternCount = 4096;

// Varied patterns; none has a zero mantissa or is IEEE zero, so no shortcut is taken.
std::vector<uint32_t> Patterns() {
    std::vector<uint32_t> v(patternCount);
    uint32_t x = 0x12345678;
    for (uint32_t& p : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        p = x | 1u;
    }
    return v;
}

template <uint32_t (*Convert)(uint32_t)>
void Run(benchmark::State& state) {
    std::vector<uint32_t> in = Patterns();
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); ++k) out[k] = Convert(in[k]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

void SwapCopy(benchmark::State& state) {
    std::vector<uint32_t> in = Patterns();
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); ++k) out[k] = __builtin_bswap32(in[k]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
}

BENCHMARK(SwapCopy)->Name("Floor/SwapCopy32x4096");
BENCHMARK(Run<SiemensToIeee>)->Name("SiemensToIeee x4096");
BENCHMARK(Run<IeeeToSiemens>)->Name("IeeeToSiemens x4096");
