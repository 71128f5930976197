// The work of a floor that the Linux and the Windows benchmarks both measure, of internal
// linkage so that each is compiled into its caller with the caller's own options, as a floor
// written there would be (as inline functions of external linkage, its static was reached
// through the global offset table: 1 ns more for the fused floor on i686).
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
// The swap and the Siemens conversion in one pass, vectorized where the processor has AVX2 (as
// the driver's widest path is). It leaves out the rare values below the IEEE normal range, so it
// is a lower bound of the exact conversion.
inline void FusedSiemensPlain(uint8_t* out, const uint8_t* in, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t x;
        std::memcpy(&x, in + 4 * k, 4);
        x = __builtin_bswap32(x);
        int32_t m = static_cast<int32_t>(x << 8) >> 8;
        float f = static_cast<float>(m);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        int32_t e = static_cast<int32_t>(x) >> 24;
        uint32_t r = m != 0 ? bits + static_cast<uint32_t>((e - 23) * (1 << 23)) : 0;
        std::memcpy(out + 4 * k, &r, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] inline void FusedSiemensAvx2(uint8_t* out, const uint8_t* in, uint32_t n) {
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k)), order);
        __m256i m = _mm256_srai_epi32(_mm256_slli_epi32(x, 8), 8);
        __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(m));
        __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_srai_epi32(x, 24), _mm256_set1_epi32(23)), 23);
        __m256i r = _mm256_andnot_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), _mm256_add_epi32(f, shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), r);
    }
    FusedSiemensPlain(out + 4 * k, in + 4 * k, n - k);
}
#endif

inline void FusedSiemensKernel(uint8_t* out, const uint8_t* in, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return FusedSiemensAvx2(out, in, n);
#endif
    FusedSiemensPlain(out, in, n);
}
}  // namespace
