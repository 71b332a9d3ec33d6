// AVX2 building blocks of the renderers' pixel kernels: eight pixels at a time,
// one pixel per 32-bit lane (a 24-bit pixel's fourth byte is 0 in the lane).
// Only for functions built with QEL_TARGET_AVX2.
#pragma once

#include "framework/cpu.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

#include <cstdint>

#include "framework/kernels/strips.h"

namespace avx2 {

// Reads exactly 8 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX2 inline __m256i loadPixels(const std::uint8_t* p) {
    if constexpr (Bpp == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        const __m256i packed = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        // Bytes 0..11 to the low lane, 12..23 to the high lane, then 3 to 4.
        const __m256i lanes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                                0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(lanes, spread);
    }
}

// Writes exactly 8 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX2 inline void storePixels(std::uint8_t* p, __m256i pixels) {
    if constexpr (Bpp == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pixels);
    } else {
        const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i lanes = _mm256_shuffle_epi8(pixels, pack);
        const __m256i packed = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// max(b0, b1, b2) of each pixel.
QEL_TARGET_AVX2 inline __m256i maxOfThree(__m256i pixels) {
    const __m256i m = _mm256_max_epu8(_mm256_max_epu8(pixels, _mm256_srli_epi32(pixels, 8)),
                                      _mm256_srli_epi32(pixels, 16));
    return _mm256_and_si256(m, _mm256_set1_epi32(0xFF));
}

// The low 16 bits of each lane's value, repeated for the four bytes of the
// pixel, in the order _mm256_unpacklo_epi8 / _mm256_unpackhi_epi8 give the bytes.
QEL_TARGET_AVX2 inline __m256i wordsLo(__m256i values) {
    const __m256i twice = _mm256_or_si256(_mm256_and_si256(values, _mm256_set1_epi32(0xFFFF)),
                                          _mm256_slli_epi32(values, 16));
    return _mm256_unpacklo_epi32(twice, twice);
}
QEL_TARGET_AVX2 inline __m256i wordsHi(__m256i values) {
    const __m256i twice = _mm256_or_si256(_mm256_and_si256(values, _mm256_set1_epi32(0xFFFF)),
                                          _mm256_slli_epi32(values, 16));
    return _mm256_unpackhi_epi32(twice, twice);
}

// The low 8 bits of each lane's value in all four bytes of the lane.
QEL_TARGET_AVX2 inline __m256i bytesOf(__m256i values) {
    return _mm256_mullo_epi32(_mm256_and_si256(values, _mm256_set1_epi32(0xFF)),
                              _mm256_set1_epi32(0x01010101));
}

// T[index] for each lane.
QEL_TARGET_AVX2 inline __m256i gather(const std::int32_t* pTable, __m256i index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(pTable), index, 4);
}

// x / 3 truncated toward zero, for any signed 32-bit x.
QEL_TARGET_AVX2 inline __m256i divideBy3(__m256i x) {
    const __m256i magic = _mm256_set1_epi32(0x55555556);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, magic), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), magic);
    const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_sub_epi32(high, _mm256_srai_epi32(x, 31));
}

// (w * w) >> 8 or the chain (a * b) >> 8, arithmetic shift.
QEL_TARGET_AVX2 inline __m256i productShift8(__m256i a, __m256i b) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), 8);
}

// Rows y0 to y1 - 1 of a frame at Bpp bytes per pixel, eight pixels a step
// strip by strip (strips.h). Beside beginStrip and beginRow, the kernel has
//   template <int Bpp> __m256i pixels(std::int32_t x, __m256i in) const;
// which gets the eight pixels from column x of the row (one per lane) and
// answers their effect bytes.
template <int Bpp, class Kernel>
struct PixelsStep {
    const Kernel& kernel;
    QEL_TARGET_AVX2 __attribute__((always_inline)) void operator()(std::int32_t x, const std::uint8_t* pIn,
                                                                   std::uint8_t* pOut) const {
        storePixels<Bpp>(pOut, kernel.template pixels<Bpp>(x, loadPixels<Bpp>(pIn)));
    }
};

template <int Bpp, class Kernel>
QEL_TARGET_AVX2 void drawStripsAt(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const PixelsStep<Bpp, Kernel> step{kernel};
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        kernel.beginStrip(strip);
        const std::uint8_t* pInRow = frame.pInput + strip.start;
        std::uint8_t* pOutRow = frame.pEffect + strip.start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            std::int32_t x = strip.x0;
            for (; strip.x1 - x >= 8; x += 8, pIn += 8 * Bpp, pOut += 8 * Bpp) step(x, pIn, pOut);
            if (x < strip.x1) {
                LastPixels<8, Bpp> last(pIn, strip.x1 - x);
                step(x, last.in, last.out);
                last.copyTo(pOut);
            }
        }
    }
}

template <class Kernel>
QEL_TARGET_AVX2 void drawStrips(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        drawStripsAt<4>(kernel, frame, y0, y1);
    else
        drawStripsAt<3>(kernel, frame, y0, y1);
}

}  // namespace avx2

#endif
