// The composition 16 bytes at a time (SSE2).
#include "framework/compose_kernels.h"

#if QEL_SSE2_KERNELS
#include <immintrin.h>

namespace {

// Computes floor(x / 255) for each unsigned 16-bit word: the high half of x·0x8081 shifted right
// by 7 more bits, a shift of 23 in total. The callers add 127 first, which makes it round to
// nearest; for example, 255·200 + 127 = 51127 gives 200.
inline __m128i div255Sse2(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Each word becomes div255(s·keep + e·c1 + 127 + div255(e·c0 + 127)). The e·c0 term is rounded on
// its own before it joins the sum, and the weights come from OverWeights.
inline __m128i overWordsSse2(__m128i s, __m128i e, const OverWeights& w) {
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i t = div255Sse2(_mm_add_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(w.c0)), k127));
    const __m128i g = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(w.c1)), k127), t);
    return div255Sse2(_mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(w.keep)), g));
}

// Each word is the rounded (s·(255 − a) + e·a) / 255. For example, s = 0, e = 255 and a = 128 give
// 32767 / 255, which is 128.
inline __m128i plusWordsSse2(__m128i s, __m128i e, std::uint32_t a) {
    const __m128i n = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<short>(255 - a))),
                      _mm_mullo_epi16(e, _mm_set1_epi16(static_cast<short>(a)))),
        _mm_set1_epi16(127));
    return div255Sse2(n);
}

void overSse2(std::uint8_t* pDestination, const std::uint8_t* pSource,
              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    const OverWeights w(a);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    // Here count is in bytes. Each 16-byte block is widened to two halves of eight words, mixed,
    // and packed back with unsigned saturation. The tail of fewer than 16 bytes goes to the scalar
    // routine.
    for (; i + 16 <= count; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEffect + i));
        const __m128i lo = overWordsSse2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(e, zero), w);
        const __m128i hi = overWordsSse2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(e, zero), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDestination + i), _mm_packus_epi16(lo, hi));
    }
    composeOverScalar(pDestination + i, pSource + i, pEffect + i, count - i, a);
}

void plusSse2(std::uint8_t* pDestination, const std::uint8_t* pSource,
              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    const __m128i zero = _mm_setzero_si128();
    // Here count is in 4-byte pixels, four per register. This mask selects byte 3 of each pixel.
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + 4 * i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEffect + 4 * i));
        const __m128i lo = plusWordsSse2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(e, zero), a);
        const __m128i hi = plusWordsSse2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(e, zero), a);
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        // Byte 3 of each pixel is taken from the source unchanged, and only bytes 0 to 2 take the
        // mix.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDestination + 4 * i),
                         _mm_or_si128(_mm_andnot_si128(fourth, mixed), _mm_and_si128(fourth, s)));
    }
    // The last 0 to 3 pixels are handled by the scalar routine.
    composePlusScalar(pDestination + 4 * i, pSource + 4 * i, pEffect + 4 * i, count - i, a);
}

}  // namespace

const ComposeKernels gComposeSse2{overSse2, plusSse2};

#endif
