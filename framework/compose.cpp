#include <cstring>

#include "framework/compose_kernels.h"
#include "framework/framework.h"

#if QEL_X86_KERNELS
#include <immintrin.h>
#endif
#if QEL_AVX2_KERNELS
#include "framework/pixels_avx512.h"
#endif

namespace {

// The reference: the formulas exactly as defined, one byte at a time.

void overScalar(std::uint8_t* pDestination, const std::uint8_t* pSource,
                const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    // Porter-Duff over with constant alphas: the effect weighs a * a / 255.
    const std::uint32_t sourceWeight = (255 - a) * 255;
    const std::uint32_t effectWeight = a * a;
    for (std::size_t i = 0; i < count; ++i)
        pDestination[i] = static_cast<std::uint8_t>(
            (sourceWeight * pSource[i] + effectWeight * pEffect[i] + 32512) / 65025);
}

void plusScalar(std::uint8_t* pDestination, const std::uint8_t* pSource,
                const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    // Porter-Duff plus on the colour bytes; the fourth byte stays the source's.
    const std::uint32_t keep = 255 - a;
    for (std::size_t i = 0; i < count * 4; i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            pDestination[i + c] = static_cast<std::uint8_t>(
                (keep * pSource[i + c] + a * pEffect[i + c] + 127) / 255);
        pDestination[i + 3] = pSource[i + 3];
    }
}

#if QEL_X86_KERNELS

// Both rules in 16-bit lanes. x / 255 is (x * 0x8081) >> 23 for every x below
// 2^16. The over rule's numerator reaches 2^24, so it is split:
//   (255 (255 - a) s + a^2 e + 32512) / 65025 = (A + G) / 255 with
//   A = (255 - a) s,  G = c1 e + 127 + (c0 e + 127) / 255,  a^2 = 255 c1 + c0,
// where every term, and A + G (at most 65152), fits 16 bits.
struct OverWeights {
    std::uint16_t keep, c1, c0;
    explicit OverWeights(std::uint32_t a)
        : keep(static_cast<std::uint16_t>(255 - a)), c1(static_cast<std::uint16_t>(a * a / 255)),
          c0(static_cast<std::uint16_t>(a * a % 255)) {}
};

inline __m128i div255Sse2(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline __m128i overWordsSse2(__m128i s, __m128i e, const OverWeights& w) {
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i t = div255Sse2(_mm_add_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(w.c0)), k127));
    const __m128i g = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(w.c1)), k127), t);
    return div255Sse2(_mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(w.keep)), g));
}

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
    for (; i + 16 <= count; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEffect + i));
        const __m128i lo = overWordsSse2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(e, zero), w);
        const __m128i hi = overWordsSse2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(e, zero), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDestination + i), _mm_packus_epi16(lo, hi));
    }
    overScalar(pDestination + i, pSource + i, pEffect + i, count - i, a);
}

void plusSse2(std::uint8_t* pDestination, const std::uint8_t* pSource,
              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + 4 * i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEffect + 4 * i));
        const __m128i lo = plusWordsSse2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(e, zero), a);
        const __m128i hi = plusWordsSse2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(e, zero), a);
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDestination + 4 * i),
                         _mm_or_si128(_mm_andnot_si128(fourth, mixed), _mm_and_si128(fourth, s)));
    }
    plusScalar(pDestination + 4 * i, pSource + 4 * i, pEffect + 4 * i, count - i, a);
}

#endif

#if QEL_AVX2_KERNELS

QEL_TARGET_AVX2 inline __m256i div255Avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

QEL_TARGET_AVX2 inline __m256i overWordsAvx2(__m256i s, __m256i e, const OverWeights& w) {
    const __m256i k127 = _mm256_set1_epi16(127);
    const __m256i t =
        div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(w.c0)), k127));
    const __m256i g =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(w.c1)), k127), t);
    return div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(w.keep)), g));
}

QEL_TARGET_AVX2 inline __m256i plusWordsAvx2(__m256i s, __m256i e, std::uint32_t a) {
    const __m256i n = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(static_cast<short>(255 - a))),
                         _mm256_mullo_epi16(e, _mm256_set1_epi16(static_cast<short>(a)))),
        _mm256_set1_epi16(127));
    return div255Avx2(n);
}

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
    overSse2(pDestination + i, pSource + i, pEffect + i, count - i, a);
}

QEL_TARGET_AVX2 void plusAvx2(std::uint8_t* pDestination, const std::uint8_t* pSource,
                              const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSource + 4 * i));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pEffect + 4 * i));
        const __m256i lo =
            plusWordsAvx2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(e, zero), a);
        const __m256i hi =
            plusWordsAvx2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(e, zero), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDestination + 4 * i),
                            _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), s, fourth));
    }
    plusSse2(pDestination + 4 * i, pSource + 4 * i, pEffect + 4 * i, count - i, a);
}

// AVX-512: 64 bytes per step; partial steps use masked loads and stores.

// x * 0x8081 >> 16 for x below 2^16: the quotient x / 255 sits in bits 7..14.
QEL_TARGET_AVX512 inline __m512i scaledQuotient(__m512i x) {
    return _mm512_mulhi_epu16(x, _mm512_set1_epi16(static_cast<short>(0x8081)));
}

// Quotient and remainder by 255 of words below 2^16.
QEL_TARGET_AVX512 inline void divide255(__m512i x, __m512i& quotient, __m512i& remainder) {
    quotient = _mm512_srli_epi16(scaledQuotient(x), 7);
    remainder = _mm512_sub_epi16(x, _mm512_mullo_epi16(quotient, _mm512_set1_epi16(255)));
}

// A 256-entry byte table in four registers, read for 64 indexes at once.
struct ByteTableAvx512 {
    __m512i part[4];

    // `high` holds the indexes' top bits.
    QEL_TARGET_AVX512 __m512i read(__m512i index, __mmask64 high) const {
        return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(part[0], index, part[1]),
                                      _mm512_permutex2var_epi8(part[2], index, part[3]));
    }
};

// From 8 x 32 words below 256: entry i is word i % 32 of words[i / 32].
QEL_TARGET_AVX512 inline ByteTableAvx512 byteTable(const __m512i* words) {
    const __m512i lowBytes = _mm512_set_epi8(
        126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90, 88, 86, 84,
        82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32,
        30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    ByteTableAvx512 table;
    for (int j = 0; j < 4; ++j)
        table.part[j] = _mm512_permutex2var_epi8(words[2 * j], lowBytes, words[2 * j + 1]);
    return table;
}

// The over rule as byte lookups, cheaper here than its three products. With
// (255 - a) s = 255 u(s) + v(s) and G(e) = (a^2 e + 32512) / 255 = 255 q(e) + r(e),
// v and r at most 254, the result (255 - a) s + G(e) over 255 is
// u + q + (v + r >= 255); the tables hold 255 - r for the comparison.
struct OverRuleAvx512 {
    struct Lanes {};
    ByteTableAvx512 u, v, q, rest;

    QEL_TARGET_AVX512 explicit OverRuleAvx512(std::uint32_t a) {
        const OverWeights w(a);
        const __m512i k127 = _mm512_set1_epi16(127);
        __m512i uWords[8], vWords[8], qWords[8], restWords[8];
        for (int j = 0; j < 8; ++j) {
            const __m512i x = _mm512_add_epi16(
                _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                _mm512_set1_epi16(static_cast<short>(32 * j)));
            divide255(_mm512_mullo_epi16(x, _mm512_set1_epi16(w.keep)), uWords[j], vWords[j]);
            // G in 16-bit pieces: c1 x + 127 + (c0 x + 127) / 255.
            const __m512i t = _mm512_srli_epi16(
                scaledQuotient(_mm512_add_epi16(_mm512_mullo_epi16(x, _mm512_set1_epi16(w.c0)), k127)), 7);
            const __m512i g =
                _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(x, _mm512_set1_epi16(w.c1)), k127), t);
            divide255(g, qWords[j], restWords[j]);
            restWords[j] = _mm512_sub_epi16(_mm512_set1_epi16(255), restWords[j]);
        }
        u = byteTable(uWords);
        v = byteTable(vWords);
        q = byteTable(qWords);
        rest = byteTable(restWords);
    }

    Lanes lanes(std::size_t) const { return {}; }

    QEL_TARGET_AVX512 __m512i mix(__m512i s, __m512i e, Lanes) const {
        const __mmask64 sHigh = _mm512_movepi8_mask(s), eHigh = _mm512_movepi8_mask(e);
        const __mmask64 carry = _mm512_cmpge_epu8_mask(v.read(s, sHigh), rest.read(e, eHigh));
        const __m512i sum = _mm512_add_epi8(u.read(s, sHigh), q.read(e, eHigh));
        return _mm512_mask_sub_epi8(sum, carry, sum, _mm512_set1_epi8(-1));
    }
};

// The plus rule with one multiply-add for both products: the weights as
// unsigned bytes times the bytes less 128 as signed bytes give
// (255 - a) s + a e - 32640, which fits a signed word, and adding 32767 makes
// it (255 - a) s + a e + 127. The words are in unpack order, which the pack
// undoes.
struct PlusRuleAvx512 {
    using Lanes = __m512i;
    std::uint32_t a;

    // Weight pairs (255 - a, a) for the words of steps that start `phase`
    // bytes after a pixel's first byte, and (255, 0) for each fourth byte,
    // which gives the source byte back.
    QEL_TARGET_AVX512 Lanes lanes(std::size_t phase) const {
        std::uint64_t pairs = 0;
        for (std::size_t j = 0; j < 4; ++j)
            pairs |= std::uint64_t{(phase + j) % 4 == 3 ? 255 : a << 8 | (255 - a)} << (16 * j);
        return _mm512_set1_epi64(static_cast<long long>(pairs));
    }

    QEL_TARGET_AVX512 static __m512i mix(__m512i s, __m512i e, Lanes weights) {
        const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
        const __m512i bias = _mm512_set1_epi16(32767);
        s = _mm512_xor_si512(s, flip);
        e = _mm512_xor_si512(e, flip);
        const __m512i lo = scaledQuotient(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpacklo_epi8(s, e)), bias));
        const __m512i hi = scaledQuotient(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpackhi_epi8(s, e)), bias));
        return _mm512_packus_epi16(_mm512_srli_epi16(lo, 7), _mm512_srli_epi16(hi, 7));
    }
};

// Loads that cross a cache line cost far more than the arithmetic once the
// frame is beyond the L2 cache. So a first partial step brings the source to a
// 64-byte boundary, and an effect image at another alignment is read in whole
// aligned blocks joined by a byte permute.
template <class Rule>
QEL_TARGET_AVX512 void mixBytesAvx512(std::uint8_t* pDestination, const std::uint8_t* pSource,
                                      const std::uint8_t* pEffect, std::size_t bytes, const Rule& rule) {
    std::size_t i = (0 - reinterpret_cast<std::uintptr_t>(pSource)) % 64;
    if (i > bytes) i = bytes;
    if (i > 0) {
        const __mmask64 head = avx512::byteMask(static_cast<int>(i));
        _mm512_mask_storeu_epi8(pDestination, head,
                                rule.mix(_mm512_maskz_loadu_epi8(head, pSource),
                                         _mm512_maskz_loadu_epi8(head, pEffect), rule.lanes(0)));
    }
    const auto lanes = rule.lanes(i);
    const std::size_t shift = reinterpret_cast<std::uintptr_t>(pEffect + i) % 64;
    if (shift == 0) {
        for (; i + 64 <= bytes; i += 64)
            _mm512_storeu_si512(pDestination + i, rule.mix(_mm512_load_si512(pSource + i),
                                                           _mm512_load_si512(pEffect + i), lanes));
    } else if (i + 128 - shift <= bytes) {
        // Block k + 1 is read before step k's store: in place, it still holds
        // the source's bytes.
        const std::uint8_t* pBlock = pEffect + i - shift;
        const __m512i join = _mm512_add_epi8(
            _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
                            42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22,
                            21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
            _mm512_set1_epi8(static_cast<char>(shift)));
        // Its lanes below `shift` lie before the bytes in use and are not read.
        __m512i low = _mm512_maskz_loadu_epi8(~__mmask64{0} << shift, pBlock);
        for (; i + 128 - shift <= bytes; i += 64) {
            pBlock += 64;
            const __m512i high = _mm512_load_si512(pBlock);
            _mm512_storeu_si512(pDestination + i, rule.mix(_mm512_load_si512(pSource + i),
                                                           _mm512_permutex2var_epi8(low, join, high), lanes));
            low = high;
        }
    }
    for (; i + 64 <= bytes; i += 64)
        _mm512_storeu_si512(pDestination + i, rule.mix(_mm512_loadu_si512(pSource + i),
                                                       _mm512_loadu_si512(pEffect + i), lanes));
    if (i < bytes) {
        const __mmask64 tail = avx512::byteMask(static_cast<int>(bytes - i));
        _mm512_mask_storeu_epi8(pDestination + i, tail,
                                rule.mix(_mm512_maskz_loadu_epi8(tail, pSource + i),
                                         _mm512_maskz_loadu_epi8(tail, pEffect + i), lanes));
    }
}

QEL_TARGET_AVX512 void overAvx512(std::uint8_t* pDestination, const std::uint8_t* pSource,
                                  const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    mixBytesAvx512(pDestination, pSource, pEffect, count, OverRuleAvx512(a));
}

QEL_TARGET_AVX512 void plusAvx512(std::uint8_t* pDestination, const std::uint8_t* pSource,
                                  const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    mixBytesAvx512(pDestination, pSource, pEffect, count * 4, PlusRuleAvx512{a});
}

#endif

}  // namespace

const ComposeKernels& composeKernels(KernelLevel level) {
    static const ComposeKernels scalar{overScalar, plusScalar};
#if QEL_X86_KERNELS
    static const ComposeKernels sse2{overSse2, plusSse2};
#if QEL_AVX2_KERNELS
    static const ComposeKernels avx2{overAvx2, plusAvx2};
    static const ComposeKernels avx512{overAvx512, plusAvx512};
    if (level >= KernelLevel::avx512) return avx512;
    if (level == KernelLevel::avx2) return avx2;
#endif
    if (level == KernelLevel::sse2) return sse2;
#else
    (void)level;
#endif
    return scalar;
}

std::int32_t composeFrame(std::uint8_t* pDestination, const std::uint8_t* pSource,
                          const std::uint8_t* pEffect, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t amount) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return kComposeBadPixel;
    if (width < 1 || height < 1) return kComposeBadSize;
    if (amount < 0) amount = 0;
    if (amount > 255) amount = 255;
    const ComposeKernels& kernels = composeKernels(chosenKernelLevel());
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto a = static_cast<std::uint32_t>(amount);
    // Each kernel reads the source and writes every byte of the destination,
    // which is the copy followed by the composition in place.
    if (bytesPerPixel == 3)
        kernels.over(pDestination, pSource, pEffect, pixels * 3, a);
    else
        kernels.plus(pDestination, pSource, pEffect, pixels, a);
    return 0;
}
