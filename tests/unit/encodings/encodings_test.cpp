#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "codes.h"
#include "codec/byte_swap.h"
#include "codec/siemens_float.h"
#include "codec/type_sizes.h"
#include "exchange/encodings.h"

namespace {

// The Siemens value by its definition: (m / 2^23) * 2^e, m and e two's complement.
// Every such value is exact in a double.
double SiemensValue(uint32_t s) {
    int32_t e = static_cast<int8_t>(static_cast<uint8_t>(s >> 24));
    int32_t m = static_cast<int32_t>((s & 0xFFFFFFu) ^ 0x800000u) - 0x800000;
    return std::ldexp(static_cast<double>(m), e - 23);
}

// The IEEE single nearest to v toward zero, subnormals included; zero keeps v's sign.
uint32_t TruncatedToFloat(double v) {
    float f = static_cast<float>(v);
    if (std::fabs(static_cast<double>(f)) > std::fabs(v)) f = std::nextafter(f, 0.0f);
    if (f == 0.0f) f = std::copysign(0.0f, static_cast<float>(v));
    return std::bit_cast<uint32_t>(f);
}

std::vector<uint32_t> MantissaSample() {
    std::vector<uint32_t> out = {0x000001, 0x000002, 0x000003, 0x1FFFFF, 0x200000, 0x200001,
                                 0x3FFFFF, 0x400000, 0x400001, 0x7FFFFE, 0x7FFFFF, 0x800000,
                                 0x800001, 0xBFFFFF, 0xC00000, 0xC00001, 0xDFFFFF, 0xE00000,
                                 0xFFFFFE, 0xFFFFFF};
    for (uint32_t m = 1; m < 0x1000000u; m += 4099) out.push_back(m);
    for (uint32_t bit = 0; bit < 24; ++bit) {
        out.push_back(1u << bit);
        out.push_back(0x1000000u - (1u << bit));   // negative powers of two
    }
    return out;
}

TEST(SiemensToIeee, EveryExponentMatchesTheDefinitionTruncatedTowardZero) {
    std::vector<uint32_t> mantissas = MantissaSample();
    for (uint32_t e = 0; e < 256; ++e) {
        for (uint32_t m : mantissas) {
            uint32_t s = (e << 24) | m;
            uint32_t expected = TruncatedToFloat(SiemensValue(s));
            uint32_t got = SiemensToIeee(s);
            ASSERT_EQ(got, expected) << std::hex << "Siemens " << s;
        }
    }
}

TEST(SiemensToIeee, ZeroMantissaIsPositiveZeroWhateverTheExponent) {
    for (uint32_t e = 0; e < 256; ++e) EXPECT_EQ(SiemensToIeee(e << 24), 0u) << e;
}

TEST(IeeeToSiemens, RoundTripClearsOnlyTheLowestFractionBit) {
    for (uint32_t field = 1; field <= 253; ++field) {
        for (uint32_t fraction = 0; fraction < 0x800000u; fraction += 997) {
            for (uint32_t sign = 0; sign < 2; ++sign) {
                uint32_t a = (sign << 31) | (field << 23) | fraction;
                uint32_t s = IeeeToSiemens(a);
                ASSERT_EQ(SiemensValue(s), static_cast<double>(std::bit_cast<float>(a & ~1u)))
                    << std::hex << "IEEE " << a << " Siemens " << s;
                ASSERT_EQ(SiemensToIeee(s), a & ~1u) << std::hex << "IEEE " << a;
            }
        }
    }
}

struct Conversion {
    uint32_t in;
    uint32_t out;
};

TEST(IeeeToSiemens, KnownPatterns) {
    const Conversion cases[] = {
        {0x3F800000, 0x01400000},  // 1.0
        {0xBF800000, 0x01C00000},  // -1.0
        {0x3F000000, 0x00400000},  // 0.5
        {0xBF000000, 0x00C00000},  // -0.5
        {0x40000000, 0x02400000},  // 2.0
        {0xC0000000, 0x02C00000},  // -2.0
        {0x42C80000, 0x07640000},  // 100.0
        {0xC2C80000, 0x079C0000},  // -100.0
        {0x00000000, 0x80000000},  // zero
        {0x3A83126F, 0xF7418937},  // about 0.001
        {0x80000000, 0x82C00000},  // negative zero is not zero
        {0x3F800001, 0x01400000},  // truncation toward zero
        {0xBF800001, 0x01C00000},  // ... for negative values as well
        {0x00000001, 0x82400000},  // a subnormal counts as holding the implicit one
        {0x7EFFFFFF, 0x7F7FFFFF},  // just below 2^127: exact
        // At and above 2^127 the exponent would wrap; the largest value of the sign stands in.
        {0x7F000000, 0x7F7FFFFF},  // 2^127
        {0x7F7FFFFF, 0x7F7FFFFF},  // the largest finite value
        {0x7F800000, 0x7F7FFFFF},  // +infinity
        {0xFF000000, 0x7F800000},  // -2^127, exact
        {0xFF7FFFFF, 0x7F800000},  // the most negative finite value
        {0xFF800000, 0x7F800000},  // -infinity
        {0x7FC00000, 0x80000000},  // NaN
        {0xFF800001, 0x80000000},  // NaN with the sign set
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(IeeeToSiemens(c.in), c.out) << std::hex << c.in;
}

TEST(SiemensToIeee, KnownPatterns) {
    const Conversion cases[] = {
        {0x01400000, 0x3F800000}, {0x01C00000, 0xBF800000}, {0x00400000, 0x3F000000},
        {0x00C00000, 0xBF000000}, {0x02400000, 0x40000000}, {0x02C00000, 0xC0000000},
        {0x07640000, 0x42C80000}, {0x079C0000, 0xC2C80000}, {0x80000000, 0x00000000},
        {0xF7418937, 0x3A83126E},
        {0x05000000, 0x00000000},  // a zero mantissa reads as zero
        {0x01800000, 0xC0000000},  // mantissa -1.0 with exponent 1 is -2.0
        {0x00200000, 0x3E800000},  // an unnormalized 0.25 stays 0.25
        {0x80400000, 0x00100000},  // 2^-129: a subnormal, not the top of the range
        {0x81400000, 0x00200000},  // 2^-128
        {0x82400000, 0x00400000},  // 2^-127
        {0x82C00000, 0x80400000},  // -2^-127
        {0x80000001, 0x00000000},  // 2^-151 is below the smallest subnormal
        {0x80FFFFFF, 0x80000000},  // ... and keeps its sign
        {0x7F7FFFFF, 0x7EFFFFFE},  // the largest positive Siemens value
        {0x7F800000, 0xFF000000},  // -2^127
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(SiemensToIeee(c.in), c.out) << std::hex << c.in;
}

TEST(Swap, ShortExchangesBytesAndLongReadsMostSignificantFirst) {
    EXPECT_EQ(SwapShort(0x1234), 0x3412);
    EXPECT_EQ(SwapShort(0xFF00), 0x00FF);
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t value = SwapLong(bytes);
    EXPECT_EQ(value, 0x11223344u);
    uint8_t stored[4];
    std::memcpy(stored, &value, 4);
    EXPECT_EQ(stored[0], 0x44);
    EXPECT_EQ(stored[3], 0x11);
    const uint8_t high[4] = {0xFE, 0x80, 0x01, 0xFF};
    EXPECT_EQ(SwapLong(high), 0xFE8001FFu);
}

TEST(TypeTables, SizesByMemtypeAndZeroOutsideTheTable) {
    struct Row {
        int32_t memtype;
        uint8_t bytes;
        uint8_t bits;
    };
    const Row rows[] = {
        {0, 0, 0},   {1, 1, 16},  {2, 1, 16},   {3, 2, 16},   {4, 4, 32},  {5, 1, 16},
        {6, 2, 16},  {7, 4, 32},  {8, 4, 32},   {9, 0, 0},    {10, 0, 0},  {11, 0, 0},
        {12, 0, 0},  {-1, 0, 0},  {100, 0, 0},  {110, 0, 0},  {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(BytesPerType(r.memtype), r.bytes) << r.memtype;
        EXPECT_EQ(BitsPerType(r.memtype), r.bits) << r.memtype;
    }
}

// The tables by CR end at entry 254; what lies behind each is filled so that a read of
// entry 255 would turn the rule on.
struct AreaFixture {
    InstanceArea area{};
    AreaFixture() {
        std::memset(&area, 0, sizeof area);
        std::memset(area.protocolByCr, protocolFms, tableSize);
        std::memset(area.formatByCr, formatPlain, tableSize);
        area.commState[0] = 1;                 // behind swapByCr
        area.formatByCr[0] = protocolFdl;      // behind protocolByCr
        area.biasByLetter[0] = formatSiemens;  // behind formatByCr
    }
};

TEST(SwapApplies, GlobalOrPerCrOneAndNothingBeyondTheTable) {
    struct Case {
        uint8_t swapAll;
        uint8_t swapByCr;
        uint8_t cr;
        bool applies;
    };
    const Case cases[] = {
        {0, 0, 7, false}, {1, 0, 7, true}, {0, 1, 7, true}, {1, 1, 7, true},
        {2, 0, 7, false}, {0, 2, 7, false}, {0xFF, 0xFF, 7, false},
        {0, 1, 254, true}, {0, 0, 255, false}, {1, 0, 255, true},
    };
    for (const Case& c : cases) {
        AreaFixture f;
        f.area.swapAll = c.swapAll;
        if (c.cr < tableSize) f.area.swapByCr[c.cr] = c.swapByCr;
        EXPECT_EQ(SwapApplies(&f.area, c.cr), c.applies)
            << int(c.swapAll) << " " << int(c.swapByCr) << " " << int(c.cr);
    }
}

TEST(SiemensApplies, FloatOnAnFdlSiemensCrWithConversionOn) {
    struct Case {
        uint8_t convert;
        char protocol;
        char format;
        int32_t memtype;
        uint8_t cr;
        bool applies;
    };
    const Case cases[] = {
        {1, protocolFdl, formatSiemens, 8, 3, true},
        {0, protocolFdl, formatSiemens, 8, 3, false},
        {2, protocolFdl, formatSiemens, 8, 3, false},
        {1, protocolFms, formatSiemens, 8, 3, false},
        {1, protocolFdl, formatPhilips, 8, 3, false},
        {1, protocolFdl, formatPlain, 8, 3, false},
        {1, protocolFdl, formatSiemens, 4, 3, false},
        {1, protocolFdl, formatSiemens, 7, 3, false},
        {1, protocolFdl, formatSiemens, 8, 254, true},
        {1, protocolFdl, formatSiemens, 8, 255, false},
    };
    for (const Case& c : cases) {
        AreaFixture f;
        f.area.convertSiemens = c.convert;
        if (c.cr < tableSize) {
            f.area.protocolByCr[c.cr] = c.protocol;
            f.area.formatByCr[c.cr] = c.format;
        }
        EXPECT_EQ(SiemensApplies(&f.area, c.cr, c.memtype), c.applies)
            << int(c.convert) << c.protocol << c.format << " " << c.memtype << " " << int(c.cr);
    }
}

}  // namespace
