// Every block path this CPU has against the reference conversions: the edge classes of the
// Siemens format, a strided sample of all patterns, and every length and offset of the swaps
// (the vector paths leave a tail to the scalar code). The exhaustive run is tests/long.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "codec/block_codec.h"
#include "codec/siemens_float.h"
#include "tests/support/reference_codec.h"

namespace {
std::vector<const BlockCodec*> AvailablePaths() {
    std::vector<const BlockCodec*> paths;
    for (CodecPath p : {CodecPath::Scalar, CodecPath::Sse2, CodecPath::Avx2})
        if (const BlockCodec* c = BlockCodecFor(p)) paths.push_back(c);
    return paths;
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& patterns, bool mostSignificantFirst) {
    std::vector<uint8_t> out(patterns.size() * 4);
    for (size_t k = 0; k < patterns.size(); ++k) {
        uint32_t p = mostSignificantFirst ? __builtin_bswap32(patterns[k]) : patterns[k];
        std::memcpy(out.data() + 4 * k, &p, 4);
    }
    return out;
}

// Each exponent with the mantissas at the edges: zero, the smallest and largest of each sign,
// -1.0, powers of two (the subnormal range below 2^-126 is reached with e -104 and less).
std::vector<uint32_t> EdgePatterns() {
    const uint32_t mantissas[] = {0x000000, 0x000001, 0x000002, 0x000003, 0x1FFFFF, 0x200000, 0x3FFFFF,
                                  0x400000, 0x400001, 0x7FFFFF, 0x800000, 0x800001, 0xBFFFFF, 0xC00000,
                                  0xFFFFFE, 0xFFFFFF, 0x000100, 0xFFFF00, 0x010000, 0xFF0000};
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : mantissas) out.push_back(e << 24 | m);
    return out;
}

void ExpectSiemensPath(const BlockCodec& codec, const std::vector<uint32_t>& patterns) {
    for (bool swap : {false, true}) {
        std::vector<uint8_t> in = Bytes(patterns, swap);
        std::vector<uint8_t> out(in.size(), 0xAA);
        codec.siemensToIeee(out.data(), in.data(), static_cast<uint32_t>(patterns.size()), swap);
        for (size_t k = 0; k < patterns.size(); ++k) {
            uint32_t got;
            std::memcpy(&got, out.data() + 4 * k, 4);
            ASSERT_EQ(got, ReferenceSiemensToIeee(patterns[k]))
                << codec.name << (swap ? " swapped" : "") << " pattern 0x" << std::hex << patterns[k];
        }
    }
}
}

TEST(BlockCodec, EveryPathConvertsTheEdgeClassesAsTheReference) {
    for (const BlockCodec* codec : AvailablePaths()) ExpectSiemensPath(*codec, EdgePatterns());
}

TEST(BlockCodec, EveryPathConvertsAStridedSampleOfAllPatternsAsTheReference) {
    std::vector<uint32_t> sample;
    for (uint64_t p = 0; p < (uint64_t{1} << 32); p += 65521) sample.push_back(static_cast<uint32_t>(p));
    for (const BlockCodec* codec : AvailablePaths()) ExpectSiemensPath(*codec, sample);
}

TEST(BlockCodec, InlineConversionsEqualTheReference) {
    for (uint32_t p : EdgePatterns()) ASSERT_EQ(SiemensToIeee(p), ReferenceSiemensToIeee(p)) << std::hex << p;
    for (uint64_t p = 0; p < (uint64_t{1} << 32); p += 65521) {
        uint32_t a = static_cast<uint32_t>(p);
        ASSERT_EQ(SiemensToIeee(a), ReferenceSiemensToIeee(a)) << std::hex << a;
        ASSERT_EQ(IeeeToSiemens(a), ReferenceIeeeToSiemens(a)) << std::hex << a;
    }
}

// Every length up to a whole block at every start offset modulo 4, and nothing written
// beyond the block.
TEST(BlockCodec, SwapsOfEveryLengthAndOffsetReverseEachValueAndStopAtTheBlock) {
    uint8_t source[300];
    for (int i = 0; i < 300; ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const BlockCodec* codec : AvailablePaths()) {
        for (uint32_t offset = 0; offset < 4; ++offset) {
            for (uint32_t n = 0; n <= 118; ++n) {
                uint8_t out[260];
                std::memset(out, 0xEE, sizeof out);
                codec->swap16(out + offset, source + offset, n);
                for (uint32_t k = 0; k < n; ++k) {
                    ASSERT_EQ(out[offset + 2 * k], source[offset + 2 * k + 1]) << codec->name << " n=" << n;
                    ASSERT_EQ(out[offset + 2 * k + 1], source[offset + 2 * k]) << codec->name << " n=" << n;
                }
                ASSERT_EQ(out[offset + 2 * n], 0xEE) << codec->name << " wrote past 16-bit block n=" << n;
            }
            for (uint32_t n = 0; n <= 59; ++n) {
                uint8_t out[260];
                std::memset(out, 0xEE, sizeof out);
                codec->swap32(out + offset, source + offset, n);
                for (uint32_t k = 0; k < n; ++k) {
                    uint32_t got;
                    std::memcpy(&got, out + offset + 4 * k, 4);
                    ASSERT_EQ(got, ReferenceSwapLong(source + offset + 4 * k)) << codec->name << " n=" << n;
                }
                ASSERT_EQ(out[offset + 4 * n], 0xEE) << codec->name << " wrote past 32-bit block n=" << n;
            }
        }
    }
}

TEST(BlockCodec, TheScalarPathIsAlwaysThereAndTheActiveOneIsAmongThoseAvailable) {
    ASSERT_NE(BlockCodecFor(CodecPath::Scalar), nullptr);
    const BlockCodec& active = ActiveBlockCodec();
    EXPECT_EQ(BlockCodecFor(active.path), &active) << active.name;
}

// RARUR_CODEC holds the choice down for diagnosis, never up past what the CPU has.
TEST(BlockCodec, TheChoiceIsTheWidestPathHeldDownToTheOneAskedFor) {
    const BlockCodec* widest = AvailablePaths().back();
    const BlockCodec* sse2 = BlockCodecFor(CodecPath::Sse2);
    struct Case {
        const char* asked;
        const BlockCodec* expected;
    };
    const Case cases[] = {
        {nullptr, widest},
        {"", widest},
        {"avx512", widest},
        {"scalar", BlockCodecFor(CodecPath::Scalar)},
        {"sse2", sse2 ? sse2 : BlockCodecFor(CodecPath::Scalar)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(&ChooseBlockCodec(c.asked), c.expected) << (c.asked ? c.asked : "(none)");
}
