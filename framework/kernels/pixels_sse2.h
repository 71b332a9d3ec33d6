// SSE2 building blocks of the renderers' pixel kernels: four pixels at a time,
// one pixel per 32-bit lane (a 24-bit pixel's fourth byte is 0 in the lane).
// SSE2 is every x86 build's baseline: no target attribute is needed.
#pragma once

#include "framework/cpu.h"

#if QEL_SSE2_KERNELS
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "framework/kernels/strips.h"

namespace sse2 {

// Reads exactly 4 x Bpp bytes.
template <int Bpp>
inline __m128i loadPixels(const std::uint8_t* p) {
    if constexpr (Bpp == 4) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        std::int32_t last;
        std::memcpy(&last, p + 8, sizeof last);
        const __m128i bytes =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(last));
        // Pixel k starts at byte 3 k.
        const __m128i first = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
        const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
        return _mm_and_si128(_mm_unpacklo_epi64(first, second), _mm_set1_epi32(0xFFFFFF));
    }
}

// Writes exactly 4 x Bpp bytes.
template <int Bpp>
inline void storePixels(std::uint8_t* p, __m128i pixels) {
    if constexpr (Bpp == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pixels);
    } else {
        // Each half's two pixels as its six low bytes, then the halves side by side.
        const __m128i six = _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi64x(0xFFFFFF)),
                                         _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0xFFFFFF000000)));
        const __m128i packed = _mm_or_si128(_mm_and_si128(six, _mm_set_epi32(0, 0, -1, -1)),
                                            _mm_srli_si128(_mm_and_si128(six, _mm_set_epi32(-1, -1, 0, 0)), 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        const std::int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(p + 8, &last, sizeof last);
    }
}

// The low 16 bits of each lane's value, repeated for the four bytes of the
// pixel, in the order _mm_unpacklo_epi8 / _mm_unpackhi_epi8 give the bytes.
inline __m128i wordsLo(__m128i values) {
    const __m128i twice = _mm_or_si128(_mm_and_si128(values, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(values, 16));
    return _mm_unpacklo_epi32(twice, twice);
}
inline __m128i wordsHi(__m128i values) {
    const __m128i twice = _mm_or_si128(_mm_and_si128(values, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(values, 16));
    return _mm_unpackhi_epi32(twice, twice);
}

// |x| of each lane.
inline __m128i absolute(__m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}

// Rows y0 to y1 - 1 of a frame, four pixels a step strip by strip
// (strips.h). Beside beginStrip and beginRow, the kernel has
//   template <int Bpp> __m128i pixels(std::int32_t x, __m128i in) const;
// which gets the four pixels from column x of the row (one per lane) and
// answers their effect bytes.
template <int Bpp, class Kernel>
void drawStripsAt(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    LastPixels<4, Bpp> last;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        kernel.beginStrip(strip);
        const std::uint8_t* pInRow = frame.pInput + strip.start;
        std::uint8_t* pOutRow = frame.pEffect + strip.start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            std::int32_t x = strip.x0;
            for (; strip.x1 - x >= 4; x += 4, pIn += 4 * Bpp, pOut += 4 * Bpp)
                storePixels<Bpp>(pOut, kernel.template pixels<Bpp>(x, loadPixels<Bpp>(pIn)));
            if (x < strip.x1) {
                last.take(pIn, strip.x1 - x);
                storePixels<Bpp>(last.out, kernel.template pixels<Bpp>(x, loadPixels<Bpp>(last.in)));
                last.copyTo(pOut);
            }
        }
    }
}

template <class Kernel>
void drawStrips(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        drawStripsAt<4>(kernel, frame, y0, y1);
    else
        drawStripsAt<3>(kernel, frame, y0, y1);
}

}  // namespace sse2

#endif
