// Plasma variation 3: the three-wave sum scales every byte and a base lifts
// dark pixels, while each pixel's brightest colour byte moves the point where
// the waves are read, so the plasma bends along light and dark areas.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation3Rules {
    static constexpr bool kUsesCosTable = false;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Frame {
        std::int32_t OX, OY;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame&, const WaveTables&) {
        return {waves.OX, waves.OY};
    }

    // The coordinates of the next pixel before its brightness moves them.
    using Row = OffsetGridRow;
    static Row beginRow(const Frame& f, std::int32_t y) { return beginOffsetGridRow(f.OX, f.OY, y); }

    struct Point {
        std::int32_t X, Y;
        std::int32_t M;  // the brightest of the first three bytes
    };
    static Point coordinates(const Frame&, Row& row, std::int32_t, const std::uint8_t* pPixel) {
        std::int32_t M = pPixel[0];
        if (pPixel[1] > M) M = pPixel[1];
        if (pPixel[2] > M) M = pPixel[2];
        // Whole pixels only: up to 199 of them, the same along both axes.
        const std::int32_t B = (M * 200) & ~0xFF;
        return {wrapAdd(takeOffsetGridX(row), B), wrapAdd(row.Y, B), M};
    }

#if QEL_AVX2_KERNELS
    struct Avx2 {
        std::int32_t xBase, yBase;  // X and Y of pixel (0, 0) before the brightness
        __m256i rowY;
        QEL_TARGET_AVX2 Avx2(const Frame& f, const WaveFrame&, const WaveTables&)
            : xBase(wrapAdd(f.OX, 1)), yBase(wrapAdd(f.OY, 1)), rowY(_mm256_setzero_si256()) {}
        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2&, std::int32_t y) {
            rowY = _mm256_set1_epi32(wrapAdd(yBase, wrapMul(256, y)));
        }
        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            const __m256i M = avx2::maxOfThree(in);
            const __m256i B = plasma_avx2::brightnessShift(M);
            const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(xBase, x), B),
                                            _mm256_add_epi32(rowY, B));
            const __m256i base = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), M), 1);
            return plasma_avx2::scaleBytes(in, plasma_avx2::absoluteSum(w), base);
        }
    };

    struct Avx512 {
        std::int32_t xBase, yBase;  // X and Y of pixel (0, 0) before the brightness
        __m512i rowY;
        QEL_TARGET_AVX512 Avx512(const Frame& f, const WaveFrame&, const WaveTables&)
            : xBase(wrapAdd(f.OX, 1)), yBase(wrapAdd(f.OY, 1)), rowY(_mm512_setzero_si512()) {}
        QEL_TARGET_AVX512 void beginStrip(const WaveLookupAvx512&, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t) {}
        QEL_TARGET_AVX512 void beginRow(const WaveLookupAvx512&, std::int32_t y) {
            rowY = _mm512_set1_epi32(wrapAdd(yBase, wrapMul(256, y)));
        }
        template <int Bpp>
        QEL_TARGET_AVX512 void pixels(const WaveLookupAvx512& lookup, std::int32_t x, const __m512i in[2],
                                      __m512i out[2]) const {
            __m512i M[2], X[2], Y[2];
            for (int h = 0; h < 2; ++h) {
                M[h] = avx512::maxOfThree(in[h]);
                const __m512i B = plasma_avx512::brightnessShift(M[h]);
                X[h] = _mm512_add_epi32(columnCoordinates512(xBase, wrapAdd(x, 16 * h)), B);
                Y[h] = _mm512_add_epi32(rowY, B);
            }
            const VectorWaves512 w = lookup.at(X, Y);
            for (int h = 0; h < 2; ++h) {
                const __m512i base = _mm512_srli_epi32(_mm512_sub_epi32(_mm512_set1_epi32(255), M[h]), 1);
                out[h] = plasma_avx512::scaleBytes(in[h], plasma_avx512::absoluteSum(w.w1[h], w.w2[h], w.w3[h]),
                                                   base);
            }
        }
    };
#endif

    // The fourth byte takes the same rule, with M of the first three.
    template <int Bpp>
    static void writePixel(const Frame&, const Point& point, const Waves& w,
                           const std::uint8_t* pPixel, std::uint8_t* pEffect) {
        const std::int32_t sum = w.w1 + w.w2 + w.w3;
        const std::int32_t A = sum < 0 ? -sum : sum;
        const std::int32_t base = (255 - point.M) >> 1;
        for (int i = 0; i < Bpp; ++i) {
            const std::int32_t value = ((pPixel[i] * A) >> 9) + base;
            pEffect[i] = static_cast<std::uint8_t>(value < 255 ? value : 255);
        }
    }
};
