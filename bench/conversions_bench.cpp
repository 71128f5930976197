// The conversions one value at a time, against an inline byte-swap copy of the same values.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "codec/block_codec.h"
#include "codec/siemens_float.h"
#include "bench/bench_data.h"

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

namespace {
// One path's block kernels on the reply's bytes, at an odd address as in the reply.
void CodecBlock(benchmark::State& state, const BlockCodec* codec, int kernel) {
    alignas(8) uint8_t out[blockBytes];
    const uint8_t* in = VariedBytes() + 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        if (kernel == 0) codec->siemensToIeee(out, in, 59, true);
        if (kernel == 1) codec->swap32(out, in, 59);
        if (kernel == 2) codec->swap16(out, in, 118);
        benchmark::DoNotOptimize(out);
    }
}
}

// Every path this CPU has, by name: Codec/scalar/..., Codec/sse2/..., Codec/avx2/...
void RegisterCodecBenchmarks() {
    for (CodecPath p : {CodecPath::Scalar, CodecPath::Sse2, CodecPath::Avx2}) {
        const BlockCodec* codec = BlockCodecFor(p);
        if (!codec) continue;
        std::string prefix = std::string("Codec/") + codec->name;
        benchmark::RegisterBenchmark((prefix + "/Siemens x59").c_str(), CodecBlock, codec, 0);
        benchmark::RegisterBenchmark((prefix + "/swap32 x59").c_str(), CodecBlock, codec, 1);
        benchmark::RegisterBenchmark((prefix + "/swap16 x118").c_str(), CodecBlock, codec, 2);
    }
}
