// Plasma variation 2: every byte scaled by the magnitude of the three-wave
// sum over 512 and held at 255, so the picture brightens where the waves
// reinforce each other and goes dark where they cancel.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation2Rules {
    static constexpr bool kUsesCosTable = false;
    static constexpr bool kChainProducts = false;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Frame {
        std::int32_t OX, OY;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame&, const WaveTables&) {
        return {waves.OX, waves.OY};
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
        QEL_TARGET_AVX2 Avx2(const Frame& f, const WaveFrame&, const WaveTables&)
            : waves(wrapAdd(f.OX, 1), wrapAdd(f.OY, 1)) {}
        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2& lookup, std::int32_t x0, std::int32_t x1,
                                        std::int32_t y0, std::int32_t y1) {
            waves.beginStrip(lookup, x0, x1, y0, y1);
        }
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2& lookup, std::int32_t y) {
            waves.beginRow(lookup, y);
        }
        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            return plasma_avx2::scaleBytes(in, plasma_avx2::absoluteSum(waves.at(lookup, x)),
                                           _mm256_setzero_si256());
        }
    };
#endif

    template <int Bpp>
    static void writePixel(const Frame&, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::int32_t sum = w.w1 + w.w2 + w.w3;
        const std::int32_t A = sum < 0 ? -sum : sum;  // at most 762: b x A stays small
        for (int i = 0; i < Bpp; ++i) {
            const std::int32_t scaled = (pPixel[i] * A) >> 9;
            pEffect[i] = static_cast<std::uint8_t>(scaled < 255 ? scaled : 255);
        }
    }
};
