// Plasma variation 3: the three-wave sum scales every byte and a base lifts
// dark pixels, while each pixel's brightest colour byte moves the point where
// the waves are read, so the plasma bends along light and dark areas.
#pragma once

#include <climits>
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

#if QEL_AVX_KERNELS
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
        // Where no coordinate of a strip wraps or is 0, pixels take the words
        // path: with B = 256 s and X = 256 (x + s) + X0, bits 10 to 18 of
        // D X + 1024 phase are bits 2 to 10 of D (x + s) + ((D X0 + 1024 phase) >> 8),
        // which 16-bit lanes give for 32 pixels at once; likewise for Y and
        // for X / 3 + Y (see absoluteSumInWords).
        bool words;
        std::int32_t x0;
        std::int32_t d1, d2, d3;
        std::uint32_t e1, e3;  // the constant parts of waves 1 and 3, >> 8
        std::int32_t remainder;  // X0 % 3 of the strip
        __m512i thirds;          // wave 2's constant part for n + X0 % 3 = 0, 1, 2 (mod 3), >> 8
        // The sine table from where it turns positive, as half a period of
        // bytes, when it has that shape: the words path's indexes then start
        // there (the constants above take 4 x kSinStart off before the >> 2).
        static constexpr std::int32_t kSinStart = 82;
        avx512::HalfWaveTable512 halfSine;
        bool half;
        __m512i row3, row2;      // the row's parts of waves 3 and 2

        QEL_TARGET_AVX512 Avx512(const Frame& f, const WaveFrame&, const WaveTables& tables)
            : xBase(wrapAdd(f.OX, 1)), yBase(wrapAdd(f.OY, 1)), rowY(_mm512_setzero_si512()), words(false),
              x0(0), d1(0), d2(0), d3(0), e1(0), e3(0), remainder(0), thirds(rowY), row3(rowY), row2(rowY) {
            half = halfSine.fill(tables.pSin + kSinStart);
        }

        QEL_TARGET_AVX512 void beginStrip(const WaveLookupAvx512& lookup, std::int32_t first, std::int32_t last,
                                          std::int32_t, std::int32_t bottom) {
            const std::int64_t lastX = static_cast<std::int64_t>(xBase) + 256 * (static_cast<std::int64_t>(last) + 232);
            const std::int64_t lastY = static_cast<std::int64_t>(yBase) + 256 * (static_cast<std::int64_t>(bottom) + 200);
            words = xBase >= 1 && yBase >= 1 && lastX <= INT32_MAX && lastY <= INT32_MAX;
            if (!words) return;
            x0 = first;
            d1 = lookup.d1;
            d2 = lookup.d2;
            d3 = lookup.d3;
            const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
            const std::int32_t X0 = xBase + 256 * first;
            remainder = X0 % 3;
            const std::uint32_t start = half ? 4u * kSinStart : 0u;
            e1 = ((u(d1) * u(X0) + 1024u * u(lookup.phase1)) >> 8) - start;
            e3 = ((u(d3) * u(yBase) + 1024u * u(lookup.phase3)) >> 8) - start;
            const std::uint32_t e2 = u(d2) * u(X0 / 3 + static_cast<std::int64_t>(yBase)) + 1024u * u(lookup.phase2);
            const auto third = [&](std::int32_t rho) {
                return static_cast<short>(((u(85 * d2) * u(rho - remainder) + e2) >> 8) - start);
            };
            thirds = _mm512_setr_epi32(static_cast<std::uint16_t>(third(0)) | static_cast<std::uint32_t>(third(1)) << 16,
                                       static_cast<std::uint16_t>(third(2)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        }

        QEL_TARGET_AVX512 void beginRow(const WaveLookupAvx512&, std::int32_t y) {
            rowY = _mm512_set1_epi32(wrapAdd(yBase, wrapMul(256, y)));
            const auto uy = static_cast<std::uint32_t>(y);
            row3 = _mm512_set1_epi16(static_cast<short>(static_cast<std::uint32_t>(d3) * uy + e3));
            row2 = _mm512_set1_epi16(static_cast<short>(static_cast<std::uint32_t>(d2) * uy));
        }

        template <int Bpp>
        QEL_TARGET_AVX512 void pixels(const WaveLookupAvx512& lookup, std::int32_t x, const __m512i in[2],
                                      __m512i out[2]) const {
            if (words) {
                pixelsInWords(lookup, x, in, out);
                return;
            }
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

        QEL_TARGET_AVX512 void pixelsInWords(const WaveLookupAvx512& lookup, std::int32_t x, const __m512i in[2],
                                             __m512i out[2]) const {
            const __m512i M = avx512::evenWords(avx512::maxOfThree(in[0]), avx512::maxOfThree(in[1]));
            const __m512i A = absoluteSumInWords(lookup, x, M);
            const __m512i base = _mm512_srli_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), M), 1);
            out[0] = scaleBytesInWords<0>(in[0], A, base);
            out[1] = scaleBytesInWords<1>(in[1], A, base);
        }

        // A whole block of 32 pixels on the words path, as byte planes.
        template <int Bpp>
        QEL_TARGET_AVX512 bool pixelsRaw(const WaveLookupAvx512& lookup, std::int32_t x, const std::uint8_t* pIn,
                                         std::uint8_t* pOut) const {
            if (!words) return false;
            avx512::Planes<Bpp> planes = avx512::loadPlanes<Bpp>(pIn);
            const __m512i M = _mm512_max_epu16(_mm512_max_epu16(planes.byte[0], planes.byte[1]), planes.byte[2]);
            const __m512i A = absoluteSumInWords(lookup, x, M);
            const __m512i base = _mm512_srli_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), M), 1);
            // (b << 7) x A >> 16 is (b x A) >> 9
            for (int k = 0; k < Bpp; ++k)
                planes.byte[k] = _mm512_min_epu16(
                    _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(planes.byte[k], 7), A), base),
                    _mm512_set1_epi16(255));
            avx512::storePlanes<Bpp>(pOut, planes);
            return true;
        }

        // |w1 + w2 + w3| of the 32 pixels from column x, M their brightest bytes.
        QEL_TARGET_AVX512 __m512i absoluteSumInWords(const WaveLookupAvx512& lookup, std::int32_t x, __m512i M) const {
            const __m512i s = _mm512_srli_epi16(_mm512_mullo_epi16(M, _mm512_set1_epi16(200)), 8);
            const __m512i lane = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                                  15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            const __m512i n = _mm512_add_epi16(_mm512_add_epi16(_mm512_set1_epi16(static_cast<short>(x - x0)), lane), s);
            const __m512i i1 = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_mullo_epi16(n, _mm512_set1_epi16(static_cast<short>(d1))),
                                 _mm512_set1_epi16(static_cast<short>(e1))), 2);
            const __m512i i3 = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_mullo_epi16(s, _mm512_set1_epi16(static_cast<short>(d3))), row3), 2);
            // X / 3 + Y = 256 q + 85 (rho - X0 % 3) + X0 / 3 + Y0 + 256 (y + s) with
            // n + X0 % 3 = 3 q + rho, so wave 2's index needs q and one of
            // three constants.
            const __m512i u = _mm512_add_epi16(n, _mm512_set1_epi16(static_cast<short>(remainder)));
            const __m512i q = avx512::divideBy3Words(u);
            const __m512i rho = _mm512_sub_epi16(u, _mm512_mullo_epi16(q, _mm512_set1_epi16(3)));
            const __m512i i2 = _mm512_srli_epi16(
                _mm512_add_epi16(
                    _mm512_add_epi16(_mm512_mullo_epi16(_mm512_add_epi16(q, s), _mm512_set1_epi16(static_cast<short>(d2))),
                                     row2),
                    _mm512_permutexvar_epi16(rho, thirds)),
                2);
            __m512i w1, w2, w3;
            if (half) {
                w1 = halfSine.words(i1);
                w2 = halfSine.words(i2);
                w3 = halfSine.words(i3);
            } else {
                w1 = lookup.sin.words(i1);
                w2 = lookup.sin.words(i2);
                w3 = lookup.sin.words(i3);
            }
            const std::int32_t SM = lookup.SM;
            if (SM & 1) w1 = avx512::productShift8Words(w1, w1);
            if (SM & 2)
                w2 = avx512::productShift8Words(w2, w2);
            else if (SM & 8)
                w2 = avx512::productShift8Words(w1, w2);
            if (SM & 4)
                w3 = avx512::productShift8Words(w3, w3);
            else if (SM & 8)
                w3 = avx512::productShift8Words(w2, w3);
            return _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(w1, w2), w3));
        }

        // min(255, ((b x A) >> 9) + base) for every byte of register Half's pixels.
        template <int Half>
        QEL_TARGET_AVX512 static __m512i scaleBytesInWords(__m512i in, __m512i A, __m512i base) {
            const __m512i zero = _mm512_setzero_si512();
            const __m512i lo = _mm512_add_epi16(
                _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_unpacklo_epi8(in, zero), 7),
                                   avx512::wordsPerByte<Half, false>(A)),
                avx512::wordsPerByte<Half, false>(base));
            const __m512i hi = _mm512_add_epi16(
                _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_unpackhi_epi8(in, zero), 7),
                                   avx512::wordsPerByte<Half, true>(A)),
                avx512::wordsPerByte<Half, true>(base));
            return _mm512_packus_epi16(lo, hi);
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
