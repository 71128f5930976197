#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>
#include "codec/byte_swap.h"
#include "codec/siemens_float.h"

namespace {
std::vector<uint32_t> Patterns() {
    std::vector<uint32_t> v(4096);
    uint32_t x = 0x12345678;
    for (uint32_t& p : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        p = x;
    }
    return v;
}

template <uint32_t (*Convert)(uint32_t)>
void Run(benchmark::State& state) {
    std::vector<uint32_t> in = Patterns();
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t p : in) sum += Convert(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

uint32_t ByteReverse(uint32_t a) {
    uint8_t b[4] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)};
    return SwapLong(b);
}
}

BENCHMARK(Run<ByteReverse>)->Name("ByteReverse");
BENCHMARK(Run<SiemensToIeee>)->Name("SiemensToIeee");
BENCHMARK(Run<IeeeToSiemens>)->Name("IeeeToSiemens");
