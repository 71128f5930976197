// The SSE2 path, four values at a time; built with -msse2 and entered only when the CPU
// reports SSE2. It includes no header with inline functions, so that no SSE instruction can
// reach the plain path through a shared copy of one.
#include <emmintrin.h>
#include "codec/block_kernels.h"

namespace {
void Sse2SwapBlock16(uint8_t* out, const uint8_t* in, uint32_t n);
void Sse2SwapBlock32(uint8_t* out, const uint8_t* in, uint32_t n);
void Sse2SiemensBlock(uint8_t* out, const uint8_t* in, uint32_t n, bool swap);
}

const BlockCodec sse2BlockCodec = {CodecPath::Sse2, "sse2", Sse2SwapBlock16, Sse2SwapBlock32, Sse2SiemensBlock};

namespace {
__m128i Sse2Swap16(__m128i x) {
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

__m128i Sse2Swap32(__m128i x) {
    x = Sse2Swap16(x);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

void Sse2SwapBlock16(uint8_t* out, const uint8_t* in, uint32_t n) {
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), Sse2Swap16(x));
    }
    SwapBlock16Scalar(out + 2 * k, in + 2 * k, n - k);
}

void Sse2SwapBlock32(uint8_t* out, const uint8_t* in, uint32_t n) {
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), Sse2Swap32(x));
    }
    SwapBlock32Scalar(out + 4 * k, in + 4 * k, n - k);
}

// The 24-bit mantissa m as an int32 converts to float exactly (|m| <= 2^23), and float(m)
// holds the normalized magnitude and the sign that the scalar code builds. Scaling it by
// 2^(e-23) is an integer add to its exponent field while that field stays 1..254; a group
// with a lane below the normal range (field < 1) is left to the scalar code.
void Sse2SiemensBlock(uint8_t* out, const uint8_t* in, uint32_t n, bool swap) {
    const __m128i bias = _mm_set1_epi32(23);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i fieldMask = _mm_set1_epi32(0xFF);
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
        if (swap) x = Sse2Swap32(x);
        __m128i m = _mm_srai_epi32(_mm_slli_epi32(x, 8), 8);
        __m128i f = _mm_castps_si128(_mm_cvtepi32_ps(m));
        __m128i shift = _mm_sub_epi32(_mm_srai_epi32(x, 24), bias);
        __m128i field = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(f, 23), fieldMask), shift);
        __m128i zero = _mm_cmpeq_epi32(m, _mm_setzero_si128());
        __m128i subnormal = _mm_andnot_si128(zero, _mm_cmplt_epi32(field, one));
        if (_mm_movemask_epi8(subnormal) != 0) {
            SiemensBlockScalar(out + 4 * k, in + 4 * k, 4, swap);
            continue;
        }
        __m128i r = _mm_andnot_si128(zero, _mm_add_epi32(f, _mm_slli_epi32(shift, 23)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), r);
    }
    SiemensBlockScalar(out + 4 * k, in + 4 * k, n - k, swap);
}
}
