// AVX-512 building blocks of the renderers' pixel kernels: sixteen pixels per
// register, one pixel per 32-bit lane (a 24-bit pixel's fourth byte is 0 in
// the lane). Only for functions built with QEL_TARGET_AVX512.
#pragma once

#include "framework/cpu.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

// GCC 12 takes the intrinsics' deliberately undefined registers for
// uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <cstdint>

namespace avx512 {

// The low n * Bpp bytes, for the last pixels of a row.
inline __mmask64 byteMask(int bytes) {
    return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

// Reads exactly n x Bpp bytes (n <= 16); lanes past n are 0.
template <int Bpp>
QEL_TARGET_AVX512 inline __m512i loadPixels(const std::uint8_t* p, int n = 16) {
    const __m512i packed = _mm512_maskz_loadu_epi8(byteMask(n * Bpp), p);
    if constexpr (Bpp == 4) {
        return packed;
    } else {
        const __m512i spread = _mm512_set_epi8(
            0, 47, 46, 45, 0, 44, 43, 42, 0, 41, 40, 39, 0, 38, 37, 36, 0, 35, 34, 33, 0, 32, 31, 30,
            0, 29, 28, 27, 0, 26, 25, 24, 0, 23, 22, 21, 0, 20, 19, 18, 0, 17, 16, 15, 0, 14, 13, 12,
            0, 11, 10, 9, 0, 8, 7, 6, 0, 5, 4, 3, 0, 2, 1, 0);
        return _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, spread, packed);
    }
}

// Writes exactly n x Bpp bytes (n <= 16).
template <int Bpp>
QEL_TARGET_AVX512 inline void storePixels(std::uint8_t* p, __m512i pixels, int n = 16) {
    if constexpr (Bpp == 4) {
        _mm512_mask_storeu_epi8(p, byteMask(n * 4), pixels);
    } else {
        const __m512i pack = _mm512_set_epi8(
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 61, 60, 58, 57, 56, 54, 53, 52, 50, 49, 48,
            46, 45, 44, 42, 41, 40, 38, 37, 36, 34, 33, 32, 30, 29, 28, 26, 25, 24, 22, 21, 20, 18, 17, 16,
            14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
        _mm512_mask_storeu_epi8(p, byteMask(n * 3), _mm512_permutexvar_epi8(pack, pixels));
    }
}

// 32 pixels, exactly 32 x Bpp bytes, as two registers of sixteen; plain
// loads and stores, which are faster than masked ones.
template <int Bpp>
QEL_TARGET_AVX512 inline void loadBlock(const std::uint8_t* p, __m512i in[2]) {
    if constexpr (Bpp == 4) {
        in[0] = _mm512_loadu_si512(p);
        in[1] = _mm512_loadu_si512(p + 64);
    } else {
        const __m512i spread = _mm512_set_epi8(
            0, 47, 46, 45, 0, 44, 43, 42, 0, 41, 40, 39, 0, 38, 37, 36, 0, 35, 34, 33, 0, 32, 31, 30,
            0, 29, 28, 27, 0, 26, 25, 24, 0, 23, 22, 21, 0, 20, 19, 18, 0, 17, 16, 15, 0, 14, 13, 12,
            0, 11, 10, 9, 0, 8, 7, 6, 0, 5, 4, 3, 0, 2, 1, 0);
        // Bytes 48 to 95 are bytes 16 to 63 of the load at 32.
        const __m512i shifted = _mm512_add_epi8(spread, _mm512_set1_epi8(16));
        in[0] = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, spread, _mm512_loadu_si512(p));
        in[1] = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, shifted, _mm512_loadu_si512(p + 32));
    }
}

template <int Bpp>
QEL_TARGET_AVX512 inline void storeBlock(std::uint8_t* p, const __m512i out[2]) {
    if constexpr (Bpp == 4) {
        _mm512_storeu_si512(p, out[0]);
        _mm512_storeu_si512(p + 64, out[1]);
    } else {
        // Bytes 0 to 63 from the first 16 pixels and the next 5 1/3, then the last 32.
        alignas(64) static constexpr std::uint8_t kFirst[64] = {
            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30,
            32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62,
            64, 65, 66, 68, 69, 70, 72, 73, 74, 76, 77, 78, 80, 81, 82, 84};
        alignas(64) static constexpr std::uint8_t kLast[64] = {
            21, 22, 24, 25, 26, 28, 29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52,
            53, 54, 56, 57, 58, 60, 61, 62};
        const __m512i first = _mm512_permutex2var_epi8(out[0], _mm512_load_si512(kFirst), out[1]);
        const __m512i last = _mm512_permutexvar_epi8(_mm512_load_si512(kLast), out[1]);
        _mm512_storeu_si512(p, first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm512_castsi512_si256(last));
    }
}

// max(b0, b1, b2) of each pixel.
QEL_TARGET_AVX512 inline __m512i maxOfThree(__m512i pixels) {
    const __m512i m = _mm512_max_epu8(_mm512_max_epu8(pixels, _mm512_srli_epi32(pixels, 8)),
                                      _mm512_srli_epi32(pixels, 16));
    return _mm512_and_si512(m, _mm512_set1_epi32(0xFF));
}

// The low 16 bits of each lane's value for each of the lane's four bytes, in
// the order _mm512_unpacklo_epi8 / _mm512_unpackhi_epi8 give the bytes.
QEL_TARGET_AVX512 inline __m512i wordsLo(__m512i values) {
    const __m512i twice = _mm512_or_si512(_mm512_and_si512(values, _mm512_set1_epi32(0xFFFF)),
                                          _mm512_slli_epi32(values, 16));
    return _mm512_unpacklo_epi32(twice, twice);
}
QEL_TARGET_AVX512 inline __m512i wordsHi(__m512i values) {
    const __m512i twice = _mm512_or_si512(_mm512_and_si512(values, _mm512_set1_epi32(0xFFFF)),
                                          _mm512_slli_epi32(values, 16));
    return _mm512_unpackhi_epi32(twice, twice);
}

// x / 3 truncated toward zero, for any signed 32-bit x.
QEL_TARGET_AVX512 inline __m512i divideBy3(__m512i x) {
    const __m512i magic = _mm512_set1_epi32(0x55555556);
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(x, magic), 32);
    const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(x, 32), magic);
    const __m512i high = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    return _mm512_sub_epi32(high, _mm512_srai_epi32(x, 31));
}

// (w * w) >> 8 or the chain (a * b) >> 8, arithmetic shift.
QEL_TARGET_AVX512 inline __m512i productShift8(__m512i a, __m512i b) {
    return _mm512_srai_epi32(_mm512_mullo_epi32(a, b), 8);
}

// The low 16 bits of a's sixteen lanes, then of b's.
QEL_TARGET_AVX512 inline __m512i evenWords(__m512i a, __m512i b) {
    const __m512i lowWords = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32,
                                              30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    return _mm512_permutex2var_epi16(a, lowWords, b);
}

// The high 16 bits of a's sixteen lanes, then of b's.
QEL_TARGET_AVX512 inline __m512i oddWords(__m512i a, __m512i b) {
    const __m512i highWords = _mm512_set_epi16(63, 61, 59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37, 35, 33,
                                               31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    return _mm512_permutex2var_epi16(a, highWords, b);
}

// p[i & 255] for the 32 words i of index (bits above 7 are ignored): eight
// loads and four permutes.
QEL_TARGET_AVX512 inline __attribute__((always_inline)) __m512i words256(const std::int16_t* p, __m512i index) {
    __m512i part[4];
    for (int k = 0; k < 4; ++k)
        part[k] = _mm512_permutex2var_epi16(_mm512_loadu_si512(p + 64 * k), index, _mm512_loadu_si512(p + 64 * k + 32));
    const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, part[0], part[1]),
                                   _mm512_mask_blend_epi16(bit6, part[2], part[3]));
}

// pTable[i] for 32 word indexes i of a 65536-entry table, pWords being its
// 16-bit copy with the first 255 entries repeated after the end. Indexes
// within a 256-entry window around the first one not yet read come from the
// copy, two windows at most; a window costs a fraction of a memory gather, and
// in a stretch of close indexes one holds them all. Any left over are gathered.
QEL_TARGET_AVX512 inline __attribute__((always_inline)) __m512i tableWords(const std::int16_t* pWords,
                                                                           const std::int32_t* pTable,
                                                                           __m512i index) {
    __m512i result = _mm512_setzero_si512();
    __mmask32 left = ~__mmask32{0};
    auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(index)));
    for (int round = 0; round < 2; ++round) {
        const std::uint32_t base = (first - 96u) & 0xFFFFu;
        const __m512i offset = _mm512_sub_epi16(index, _mm512_set1_epi16(static_cast<std::int16_t>(base)));
        const __mmask32 inside = _mm512_cmplt_epu16_mask(offset, _mm512_set1_epi16(256)) & left;
        result = _mm512_mask_mov_epi16(result, inside, words256(pWords + base, offset));
        left &= ~inside;
        if (left == 0) return result;
        const __m512i lane = _mm512_set1_epi16(static_cast<std::int16_t>(__builtin_ctz(left)));
        first = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi16(lane, index))));
    }
    const __m512i low = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(index)), pTable, 4);
    const __m512i high =
        _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(index, 1)), pTable, 4);
    return _mm512_mask_mov_epi16(result, left, evenWords(low, high));
}

// A 512-entry table of values that fit 16 bits, held as 16 registers' worth,
// read for 32 indexes at once by register permutes instead of memory gathers.
// A table whose second half is its first negated (a sine over one period)
// is read from its first half, in half the permutes.
struct Table512 {
    alignas(64) std::int16_t entries[512];
    bool negatedHalves;

    // Entries 0 to 511 of a table whose values lie within -32767 ... 32767.
    void fill(const std::int32_t* pTable) {
        negatedHalves = true;
        for (int i = 0; i < 512; ++i) {
            entries[i] = static_cast<std::int16_t>(pTable[i]);
            if (i >= 256 && pTable[i] != -pTable[i - 256]) negatedHalves = false;
        }
    }

    // entries[i & 511] for the 32 words i of index (bits above 8 are ignored).
    QEL_TARGET_AVX512 __m512i words(__m512i index) const {
        const __m512i low = words256(entries, index);
        const __mmask32 bit8 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(256));
        if (negatedHalves) return _mm512_mask_sub_epi16(low, bit8, _mm512_setzero_si512(), low);
        return _mm512_mask_blend_epi16(bit8, low, words256(entries + 256, index));
    }

    // The entries at the low 9 bits of 2 x 16 32-bit indexes, as 32-bit values.
    QEL_TARGET_AVX512 void read(__m512i indexA, __m512i indexB, __m512i& valueA, __m512i& valueB) const {
        const __m512i values = words(evenWords(indexA, indexB));
        valueA = _mm512_cvtepi16_epi32(_mm512_castsi512_si256(values));
        valueB = _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(values, 1));
    }
};

}  // namespace avx512

// 32 values per register, one per 16-bit lane ("words"), pixel i in word i.
namespace avx512 {

// (a * b) >> 8 with an arithmetic shift, for |a|, |b| <= 254.
QEL_TARGET_AVX512 inline __m512i productShift8Words(__m512i a, __m512i b) {
    // (128 a) x (2 b) >> 16; both factors stay within 16 bits.
    return _mm512_mulhi_epi16(_mm512_slli_epi16(a, 7), _mm512_add_epi16(b, b));
}

// x / 3 for 0 <= x < 65536.
QEL_TARGET_AVX512 inline __m512i divideBy3Words(__m512i x) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(static_cast<short>(0xAAAB))), 1);
}

// The word of each pixel repeated for the pixel's four bytes, in the order
// _mm512_unpacklo_epi8 (High false) or _mm512_unpackhi_epi8 (High true) gives
// the bytes of register Half (pixels 16 Half ... 16 Half + 15).
template <int Half, bool High>
QEL_TARGET_AVX512 inline __m512i wordsPerByte(__m512i words) {
    alignas(64) static constexpr std::int16_t kIndex[32] = {
#define QEL_PIXEL_WORD(L) \
    16 * Half + 4 * (L) + 2 * High, 16 * Half + 4 * (L) + 2 * High, 16 * Half + 4 * (L) + 2 * High, \
        16 * Half + 4 * (L) + 2 * High, 16 * Half + 4 * (L) + 2 * High + 1, 16 * Half + 4 * (L) + 2 * High + 1, \
        16 * Half + 4 * (L) + 2 * High + 1, 16 * Half + 4 * (L) + 2 * High + 1
        QEL_PIXEL_WORD(0), QEL_PIXEL_WORD(1), QEL_PIXEL_WORD(2), QEL_PIXEL_WORD(3)
#undef QEL_PIXEL_WORD
    };
    return _mm512_permutexvar_epi16(_mm512_load_si512(kIndex), words);
}

}  // namespace avx512

// A 512-entry table whose second half is its first negated, T[i + 256] = -T[i],
// with 0 <= T[i] <= 255 for i < 256 (a sine table read from where it turns
// positive): 256 bytes in four registers, read for 32 words with two byte
// permutes where Table512 takes eight word permutes.
namespace avx512 {

struct HalfWaveTable512 {
    __m512i part[4];

    // From pTable[0 ... 511]; false, and nothing to read, when the table is
    // not of that shape.
    QEL_TARGET_AVX512 bool fill(const std::int32_t* pTable) {
        alignas(64) std::uint8_t bytes[256];
        __mmask16 bad = 0;
        for (int i = 0; i < 256; i += 16) {
            const __m512i a = _mm512_loadu_si512(pTable + i);
            const __m512i b = _mm512_loadu_si512(pTable + i + 256);
            // The unsigned comparison also finds negative entries.
            bad |= _mm512_cmpgt_epu32_mask(a, _mm512_set1_epi32(255)) |
                   _mm512_test_epi32_mask(_mm512_add_epi32(a, b), _mm512_set1_epi32(-1));
            _mm512_mask_cvtepi32_storeu_epi8(bytes + i, 0xFFFF, a);
        }
        for (int k = 0; k < 4; ++k) part[k] = _mm512_load_si512(bytes + 64 * k);
        return bad == 0;
    }

    // T[i & 511] for the 32 words i of index (bits above 8 are ignored).
    QEL_TARGET_AVX512 __m512i words(__m512i index) const {
        const __mmask64 lowBytes = 0x5555555555555555ull;
        // Bit 7 of every byte (the high bytes are 0 in both halves), and bit 8.
        const __mmask64 upperHalf = _mm512_movepi8_mask(index);
        const __mmask32 negative = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x100));
        const __m512i r0 = _mm512_maskz_permutex2var_epi8(lowBytes, part[0], index, part[1]);
        const __m512i r1 = _mm512_maskz_permutex2var_epi8(lowBytes, part[2], index, part[3]);
        const __m512i magnitude = _mm512_mask_blend_epi8(upperHalf, r0, r1);
        return _mm512_mask_sub_epi16(magnitude, negative, _mm512_setzero_si512(), magnitude);
    }
};

}  // namespace avx512

// 32 pixels as byte planes: plane k holds byte k of pixel j in word j.
namespace avx512 {

template <int Bpp>
struct Planes {
    __m512i byte[Bpp];
};

// The permute indexes of loadPlanes and storePlanes, worked out at compile time.
template <int Bpp>
struct PlaneIndexes {
    struct Bytes {
        alignas(64) std::uint8_t v[64];
    };
    struct Words {
        alignas(64) std::uint16_t v[32];
    };
    // Plane k's word j from byte Bpp j + k of the block.
    static constexpr Bytes gather(int k) {
        Bytes b{};
        for (int j = 0; j < 32; ++j) b.v[2 * j] = static_cast<std::uint8_t>(Bpp * j + k);
        return b;
    }
    // 24-bit output byte 64 r + i: byte 2 (i / 3) of plane 0, or of plane 1
    // (second register of a two-register permute), or of plane 2.
    static constexpr Bytes scatter(int r) {
        Bytes b{};
        for (int i = 0; i < 64 && 64 * r + i < 96; ++i) {
            const int j = (64 * r + i) / 3, k = (64 * r + i) % 3;
            b.v[i] = static_cast<std::uint8_t>(2 * j + (k == 1 ? 64 : 0));
        }
        return b;
    }
    static constexpr std::uint64_t thirdBytes(int r) {
        std::uint64_t mask = 0;
        for (int i = 0; i < 64 && 64 * r + i < 96; ++i)
            if ((64 * r + i) % 3 == 2) mask |= std::uint64_t{1} << i;
        return mask;
    }
    // 32-bit output register r: pixel 16 r + j's byte pairs 0-1 and 2-3.
    static constexpr Words pairs(int r) {
        Words w{};
        for (int j = 0; j < 16; ++j) {
            w.v[2 * j] = static_cast<std::uint16_t>(16 * r + j);
            w.v[2 * j + 1] = static_cast<std::uint16_t>(32 + 16 * r + j);
        }
        return w;
    }
    static constexpr Bytes kGather[4] = {gather(0), gather(1), gather(2), gather(3)};
    static constexpr Bytes kScatter[2] = {scatter(0), scatter(1)};
    static constexpr std::uint64_t kThird[2] = {thirdBytes(0), thirdBytes(1)};
    static constexpr Words kPairs[2] = {pairs(0), pairs(1)};
};

// Reads exactly 32 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX512 inline Planes<Bpp> loadPlanes(const std::uint8_t* p) {
    using I = PlaneIndexes<Bpp>;
    const __m512i lo = _mm512_loadu_si512(p);
    const __m512i hi = Bpp == 4 ? _mm512_loadu_si512(p + 64)
                                : _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
    Planes<Bpp> planes;
    for (int k = 0; k < Bpp; ++k)
        planes.byte[k] = _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, lo,
                                                        _mm512_load_si512(I::kGather[k].v), hi);
    return planes;
}

// Writes exactly 32 x Bpp bytes: the low byte of every plane's words.
template <int Bpp>
QEL_TARGET_AVX512 inline void storePlanes(std::uint8_t* p, const Planes<Bpp>& planes) {
    using I = PlaneIndexes<Bpp>;
    if constexpr (Bpp == 4) {
        const __m512i b01 = _mm512_or_si512(planes.byte[0], _mm512_slli_epi16(planes.byte[1], 8));
        const __m512i b23 = _mm512_or_si512(planes.byte[2], _mm512_slli_epi16(planes.byte[3], 8));
        _mm512_storeu_si512(p, _mm512_permutex2var_epi16(b01, _mm512_load_si512(I::kPairs[0].v), b23));
        _mm512_storeu_si512(p + 64, _mm512_permutex2var_epi16(b01, _mm512_load_si512(I::kPairs[1].v), b23));
    } else {
        __m512i out[2];
        for (int r = 0; r < 2; ++r) {
            const __m512i idx = _mm512_load_si512(I::kScatter[r].v);
            out[r] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(planes.byte[0], idx, planes.byte[1]),
                                                  I::kThird[r], idx, planes.byte[2]);
        }
        _mm512_storeu_si512(p, out[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm512_castsi512_si256(out[1]));
    }
}

}  // namespace avx512

#endif
