// The composition 64 bytes at a time (AVX-512); partial steps use masked
// loads and stores.
#include "framework/compose_kernels.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

#include "framework/kernels/pixels_avx512.h"

QEL_AVX512_WARNINGS_BEGIN

namespace {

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

}  // namespace

const ComposeKernels gComposeAvx512{overAvx512, plusAvx512};

QEL_AVX512_WARNINGS_END

#endif
