// The AVX2 path, eight values at a time; built with -mavx2 and entered only when the CPU
// (and the operating system) report AVX2. Like the SSE2 unit it includes no header with
// inline functions.
#include <immintrin.h>
#include "codec/block_kernels.h"

namespace {
void Avx2SwapBlock16(uint8_t* out, const uint8_t* in, uint32_t n);
void Avx2SwapBlock32(uint8_t* out, const uint8_t* in, uint32_t n);
void Avx2SiemensBlock(uint8_t* out, const uint8_t* in, uint32_t n, bool swap);
}

const BlockCodec avx2BlockCodec = {CodecPath::Avx2, "avx2", Avx2SwapBlock16, Avx2SwapBlock32, Avx2SiemensBlock};

namespace {
__m256i Avx2Shuffle16() {
    return _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                            1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}

__m256i Avx2Shuffle32() {
    return _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                            3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

void Avx2SwapBlock16(uint8_t* out, const uint8_t* in, uint32_t n) {
    const __m256i order = Avx2Shuffle16();
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_shuffle_epi8(x, order));
    }
    SwapBlock16Scalar(out + 2 * k, in + 2 * k, n - k);
}

void Avx2SwapBlock32(uint8_t* out, const uint8_t* in, uint32_t n) {
    const __m256i order = Avx2Shuffle32();
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), _mm256_shuffle_epi8(x, order));
    }
    SwapBlock32Scalar(out + 4 * k, in + 4 * k, n - k);
}

// As the SSE2 unit: float(m) scaled by an integer add to its exponent field (see there).
// Lanes below the IEEE normal range take the scalar rule in the vector: the magnitude shifted
// by e + 126 (left, or right dropping bits), with the sign on top; a shift count outside
// 0..31 gives 0 in AVX2, so both shifts OR'ed give the one that applies.
void Avx2SiemensBlock(uint8_t* out, const uint8_t* in, uint32_t n, bool swap) {
    const __m256i order = Avx2Shuffle32();
    const __m256i bias = _mm256_set1_epi32(23);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i fieldMask = _mm256_set1_epi32(0xFF);
    const __m256i subnormalBias = _mm256_set1_epi32(126);
    const __m256i signBit = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
        if (swap) x = _mm256_shuffle_epi8(x, order);
        __m256i m = _mm256_srai_epi32(_mm256_slli_epi32(x, 8), 8);
        __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(m));
        __m256i e = _mm256_srai_epi32(x, 24);
        __m256i shift = _mm256_sub_epi32(e, bias);
        __m256i field = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(f, 23), fieldMask), shift);
        __m256i zero = _mm256_cmpeq_epi32(m, _mm256_setzero_si256());
        __m256i normal = _mm256_add_epi32(f, _mm256_slli_epi32(shift, 23));
        __m256i magnitude = _mm256_abs_epi32(m);
        __m256i small = _mm256_add_epi32(e, subnormalBias);
        __m256i scaled = _mm256_or_si256(_mm256_sllv_epi32(magnitude, small),
                                         _mm256_srlv_epi32(magnitude, _mm256_sub_epi32(_mm256_setzero_si256(), small)));
        __m256i subnormal = _mm256_or_si256(_mm256_and_si256(m, signBit), scaled);
        __m256i r = _mm256_blendv_epi8(normal, subnormal, _mm256_cmpgt_epi32(one, field));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), _mm256_andnot_si256(zero, r));
    }
    SiemensBlockScalar(out + 4 * k, in + 4 * k, n - k, swap);
}
}
