// Plasma variation 1: the weighted sum of the three waves added to every byte,
// wrapping modulo 256 or, with Limit above one half, held at 255.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

// kLimitIndex: where "Limit" stands in the plug-in's parameter table.
template <std::uint32_t kLimitIndex>
struct Variation1Rules {
    static constexpr bool kUsesCosTable = false;
    static constexpr bool kChainProducts = false;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Frame {
        std::int32_t OX, OY;
        bool saturating;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame& frame, const WaveTables&) {
        // A NaN Limit compares false and wraps.
        return {waves.OX, waves.OY, frame.pParams[kLimitIndex].value > 0.5f};
    }

    using Row = OffsetGridRow;
    static Row beginRow(const Frame& f, std::int32_t y) { return beginOffsetGridRow(f.OX, f.OY, y); }

    struct Point {
        std::int32_t X, Y;
    };
    static Point coordinates(const Frame&, Row& row, std::int32_t, const std::uint8_t*) {
        return {takeOffsetGridX(row), row.Y};
    }

#if QEL_AVX_KERNELS
    struct Avx2 {
        SeparableWavesAvx2 waves;
        bool saturating;
        QEL_TARGET_AVX2 Avx2(const Frame& f, const WaveFrame&, const WaveTables&)
            : waves(wrapAdd(f.OX, 1), wrapAdd(f.OY, 1)), saturating(f.saturating) {}

        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2& lookup, std::int32_t x0, std::int32_t x1,
                                        std::int32_t y0, std::int32_t y1) {
            waves.beginStrip(lookup, x0, x1, y0, y1);
        }
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2& lookup, std::int32_t y) {
            waves.beginRow(lookup, y);
        }

        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            const VectorWaves w = waves.at(lookup, x);
            const __m256i V = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
            if (!saturating) return _mm256_add_epi8(in, avx2::bytesOf(V));
            // b + V as 16 bits, taken unsigned: below 255 it stays, else 255.
            const __m256i zero = _mm256_setzero_si256();
            const __m256i limit = _mm256_set1_epi16(255);
            const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(in, zero), avx2::wordsLo(V));
            const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(in, zero), avx2::wordsHi(V));
            return _mm256_packus_epi16(_mm256_min_epu16(lo, limit), _mm256_min_epu16(hi, limit));
        }
    };
#endif

    template <int Bpp>
    static void writePixel(const Frame& f, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::int32_t V = 2 * w.w1 + 2 * w.w2 + w.w3;
        if (f.saturating) {
            // As an unsigned 16-bit value a negative sum is large: it writes 255 too.
            for (int i = 0; i < Bpp; ++i) {
                const std::uint32_t s = static_cast<std::uint32_t>(pPixel[i] + V) & 0xFFFFu;
                pEffect[i] = static_cast<std::uint8_t>(s < 255u ? s : 255u);
            }
        } else {
            for (int i = 0; i < Bpp; ++i)
                pEffect[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(pPixel[i] + V) & 0xFFu);
        }
    }
};
