// The composition 32 bytes at a time (AVX2).
#include "framework/compose_kernels.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

namespace {

// (x x 0x8081) >> 16 >> 7 is x / 255 for any 16-bit word. For example, 510 gives 2 and 254 gives
// 0.
QEL_TARGET_AVX2 inline __m256i div255Avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Per word, this computes (keep s + c1 e + 127 + (c0 e + 127) / 255) / 255 from the OverWeights
// values.
QEL_TARGET_AVX2 inline __m256i overWordsAvx2(__m256i s, __m256i e, const OverWeights& w) {
    const __m256i k127 = _mm256_set1_epi16(127);
    const __m256i t =
        div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(w.c0)), k127));
    const __m256i g =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(w.c1)), k127), t);
    return div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(w.keep)), g));
}

// Here count is in bytes. Unpacking against zero widens each lane's low and high 16 bytes to
// words, and packus puts them back in the same order because both steps work within 128-bit lanes.
// With count 100, three steps cover 96 bytes and the scalar path does the last 4.
QEL_TARGET_AVX2 void overAvx2(std::uint8_t* pDestination, const std::uint8_t* pSource,
                              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    const OverWeights w(a);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource + i));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pEffect + i));
        const __m256i lo =
            overWordsAvx2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(e, zero), w);
        const __m256i hi =
            overWordsAvx2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(e, zero), w);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDestination + i), _mm256_packus_epi16(lo, hi));
    }
    composeOverScalar(pDestination + i, pSource + i, pEffect + i, count - i, a);
}

// The plus rule with one multiply-add for both products, as the AVX-512
// kernel has it (compose_avx512.cpp); the weights (255, 0) of each fourth
// byte give the source byte back. The quotient by 255 is one product: x / 255
// is ((x + 1) x 257) >> 16 for every x below 65535, so the bias is one more.
QEL_TARGET_AVX2 void plusAvx2(std::uint8_t* pDestination, const std::uint8_t* pSource,
                              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    // Each 64-bit lane holds three pairs (255 - a low, a high) and (255, 0) on top. Steps start on
    // pixel boundaries, so the top pair meets every pixel's fourth byte.
    const __m256i weights = _mm256_set1_epi64x(
        static_cast<long long>(std::uint64_t{255} << 48 | std::uint64_t{a << 8 | (255 - a)} * 0x000100010001ull));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(32768));
    const __m256i reciprocal = _mm256_set1_epi16(257);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Here count is in pixels, 8 per 32-byte step. Xor with 0x80 turns byte b into the signed
        // b - 128. For a = 0 and s = 255, the sum plus 32768 is 65153, and (65153 x 257) >> 16 is
        // 255.
        const __m256i s = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource + 4 * i)), flip);
        const __m256i e = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pEffect + 4 * i)), flip);
        const __m256i lo = _mm256_mulhi_epu16(
            _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(s, e)), bias), reciprocal);
        const __m256i hi = _mm256_mulhi_epu16(
            _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(s, e)), bias), reciprocal);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDestination + 4 * i), _mm256_packus_epi16(lo, hi));
    }
    // The offsets are 4 i bytes, but the scalar rest is passed as a pixel count.
    composePlusScalar(pDestination + 4 * i, pSource + 4 * i, pEffect + 4 * i, count - i, a);
}

}  // namespace

const ComposeKernels gComposeAvx2{overAvx2, plusAvx2};

#endif
