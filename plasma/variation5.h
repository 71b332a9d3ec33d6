// Plasma variation 5: both coordinates displaced by a warp field of sine and
// cosine products at a row and a column index, and a third of the weighted
// wave sum, as a byte, added to every input byte, wrapping or, with Limit
// above one half, held at 255.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

// kLimitIndex: where "Limit" stands in the plug-in's parameter table.
template <std::uint32_t kLimitIndex>
struct Variation5Rules {
    static constexpr bool kUsesCosTable = true;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Frame {
        const std::int32_t* pSin;
        const std::int32_t* pCos;
        std::int32_t F;
        std::int32_t sixF;
        std::int32_t ZX, ZY;
        std::int32_t rowCentre, colCentre;
        bool saturating;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame& frame,
                              const WaveTables& tables) {
        // A NaN Limit compares false and wraps.
        return {tables.pSin,
                tables.pCos,
                waves.F,
                wrapMul(6, waves.F),
                waves.ZX,
                waves.ZY,
                wrapMul(6, frame.height / 2),
                wrapMul(6, frame.width / 2),
                frame.pParams[kLimitIndex].value > 0.5f};
    }

    // One warp displacement from a product of two table entries, already
    // signed as it enters: 0 or more.
    static std::int32_t warp(std::int32_t product, std::int32_t F, std::int32_t zoom) {
        const std::int32_t inner = wrapAdd(wrapMul(product >> 8, F), wrapMul(256, F)) >> 8;
        return wrapMul(wrapMul(inner, 8), zoom) >> 10;
    }

    struct Row {
        std::int32_t r;
        std::int32_t sinR, cosR;
        std::int32_t Y;       // 256 y + 1
        std::int32_t colSum;  // 6F x - colCentre of the next pixel
        std::int32_t X;       // 256 x + 1 of the next pixel
    };
    // Taken logically, so the index stays inside the table.
    static std::int32_t tableIndex(std::int32_t sum) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) >> 16);
    }
    static Row beginRow(const Frame& f, std::int32_t y) {
        const std::int32_t r = tableIndex(wrapSub(wrapMul(f.sixF, y), f.rowCentre));
        return {r,    f.pSin[r], f.pCos[r], wrapAdd(wrapMul(256, y), 1), wrapSub(0, f.colCentre),
                1};
    }
    static std::int32_t columnIndex(const Row& row) { return tableIndex(row.colSum); }

    struct Point {
        std::int32_t X, Y;
    };
    static Point coordinates(const Frame& f, Row& row, std::int32_t, const std::uint8_t*) {
        const std::int32_t c = columnIndex(row);
        // The negation comes before the shift, which floors the negated product.
        const std::int32_t u = warp(row.sinR * f.pCos[c], f.F, f.ZX);
        const std::int32_t v = warp(-(f.pSin[c] * row.cosR), f.F, f.ZY);
        const Point point{wrapAdd(row.X, u), wrapAdd(row.Y, v)};
        row.colSum = wrapAdd(row.colSum, f.sixF);
        row.X = wrapAdd(row.X, 256);
        return point;
    }

    // A third of the weighted sum, truncated toward zero, as an unsigned byte.
    static std::uint32_t thirdOfSum(const Waves& w) {
        return static_cast<std::uint32_t>((2 * w.w1 + 2 * w.w2 + w.w3) / 3) & 0xFFu;
    }

#if QEL_AVX2_KERNELS
    struct Avx2 {
        const Frame& f;
        std::int32_t zoomX, zoomY;  // 8 ZX and 8 ZY, wrapping
        std::int32_t x0;
        __m256i sinR, cosR, rowY;
        alignas(32) std::int32_t cosColumn[kStripWidth + 8];
        alignas(32) std::int32_t sinColumn[kStripWidth + 8];
        QEL_TARGET_AVX2 Avx2(const Frame& frame, const WaveFrame&, const WaveTables&)
            : f(frame), zoomX(wrapMul(8, frame.ZX)), zoomY(wrapMul(8, frame.ZY)), x0(0),
              sinR(_mm256_setzero_si256()), cosR(_mm256_setzero_si256()), rowY(_mm256_setzero_si256()) {}
        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2&, std::int32_t first, std::int32_t last,
                                        std::int32_t, std::int32_t) {
            x0 = first;
            for (std::int32_t x = first; x < last + 8; ++x) {
                const std::int32_t c = tableIndex(wrapSub(wrapMul(f.sixF, x), f.colCentre));
                cosColumn[x - first] = f.pCos[c];
                sinColumn[x - first] = f.pSin[c];
            }
        }
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2&, std::int32_t y) {
            const Row row = Variation5Rules::beginRow(f, y);
            sinR = _mm256_set1_epi32(row.sinR);
            cosR = _mm256_set1_epi32(row.cosR);
            rowY = _mm256_set1_epi32(row.Y);
        }
        QEL_TARGET_AVX2 __m256i warpAvx2(__m256i product, std::int32_t zoom) const {
            const __m256i inner = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(f.F)),
                                 _mm256_set1_epi32(wrapMul(256, f.F))),
                8);
            return _mm256_srai_epi32(_mm256_mullo_epi32(inner, _mm256_set1_epi32(zoom)), 10);
        }
        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
            const __m256i sinC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sinColumn + (x - x0)));
            const __m256i u = warpAvx2(_mm256_mullo_epi32(sinR, cosC), zoomX);
            const __m256i v = warpAvx2(_mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(sinC, cosR)), zoomY);
            const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(1, x), u), _mm256_add_epi32(rowY, v));
            const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
            const __m256i P = avx2::bytesOf(avx2::divideBy3(sum));
            return f.saturating ? _mm256_adds_epu8(in, P) : _mm256_add_epi8(in, P);
        }
    };
#endif

    template <int Bpp>
    static void writePixel(const Frame& f, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::uint32_t P = thirdOfSum(w);
        if (f.saturating) {
            for (int i = 0; i < Bpp; ++i) {
                const std::uint32_t s = pPixel[i] + P;
                pEffect[i] = static_cast<std::uint8_t>(s < 255u ? s : 255u);
            }
        } else {
            for (int i = 0; i < Bpp; ++i) pEffect[i] = static_cast<std::uint8_t>((pPixel[i] + P) & 0xFFu);
        }
    }
};
