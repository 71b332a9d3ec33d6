// AVX-512 building blocks of the renderers' pixel kernels: sixteen pixels per
// register, one pixel per 32-bit lane (a 24-bit pixel's fourth byte is 0 in
// the lane). Only for functions built with QEL_TARGET_AVX512.
#pragma once

#include "framework/cpu.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

#include <cstdint>

#include "framework/kernels/strips.h"

namespace avx512 {

// The low n * Bpp bytes, for the last pixels of a row.
inline __mmask64 byteMask(int bytes) {
    return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

// max(b0, b1, b2) of each pixel.
QEL_TARGET_AVX512 inline __m512i maxOfThree(__m512i pixels) {
    const __m512i m = _mm512_max_epu8(_mm512_max_epu8(pixels, _mm512_srli_epi32(pixels, 8)),
                                      _mm512_srli_epi32(pixels, 16));
    return _mm512_and_si512(m, _mm512_set1_epi32(0xFF));
}

// x / 3 truncated toward zero, for any signed 32-bit x.
QEL_TARGET_AVX512 inline __m512i divideBy3(__m512i x) {
    const __m512i magic = _mm512_set1_epi32(0x55555556);
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(x, magic), 32);
    const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(x, 32), magic);
    const __m512i high = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    return _mm512_sub_epi32(high, _mm512_srai_epi32(x, 31));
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

namespace avx512 {

// Rows y0 to y1 - 1 of a frame, 32 pixels a step strip by strip (strips.h). Beside
// beginStrip and beginRow, the kernel has
//   template <int Bpp> void block(std::int32_t x, const std::uint8_t* pIn, std::uint8_t* pOut) const;
// which draws the 32 pixels from column x of the row. It is always_inline: left
// to itself the compiler calls it once a step, and the row's constants go
// through memory.
template <int Bpp, class Kernel>
struct BlockStep {
    const Kernel& kernel;
    QEL_TARGET_AVX512 __attribute__((always_inline)) void operator()(std::int32_t x, const std::uint8_t* pIn,
                                                                     std::uint8_t* pOut) const {
        kernel.template block<Bpp>(x, pIn, pOut);
    }
};

template <int Bpp, class Kernel>
QEL_TARGET_AVX512 void drawStripsAt(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const BlockStep<Bpp, Kernel> step{kernel};
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    LastPixels<32, Bpp> last;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        kernel.beginStrip(strip);
        const std::uint8_t* pInRow = frame.pInput + strip.start;
        std::uint8_t* pOutRow = frame.pEffect + strip.start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            for (std::int32_t x = strip.x0; x < strip.x1; x += 32, pIn += 32 * Bpp, pOut += 32 * Bpp) {
                const bool whole = strip.x1 - x >= 32;
                if (!whole) last.take(pIn, strip.x1 - x);
                step(x, whole ? pIn : last.in, whole ? pOut : last.out);
                if (!whole) last.copyTo(pOut);
            }
        }
    }
}

template <class Kernel>
QEL_TARGET_AVX512 void drawStrips(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        drawStripsAt<4>(kernel, frame, y0, y1);
    else
        drawStripsAt<3>(kernel, frame, y0, y1);
}

}  // namespace avx512

// GCC 12 takes the intrinsics' deliberately undefined registers for
// uninitialised variables and says so where they are inlined: files of
// AVX-512 kernels put their code between these two.
#if defined(__GNUC__) && !defined(__clang__)
#define QEL_AVX512_WARNINGS_BEGIN                                    \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define QEL_AVX512_WARNINGS_END _Pragma("GCC diagnostic pop")
#else
#define QEL_AVX512_WARNINGS_BEGIN
#define QEL_AVX512_WARNINGS_END
#endif

#endif
