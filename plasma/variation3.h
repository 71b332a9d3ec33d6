// Plasma variation 3: the three-wave sum scales every byte and a base lifts
// dark pixels, while each pixel's brightest colour byte moves the point where
// the waves are read, so the plasma bends along light and dark areas.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation3Rules : OffsetGridWaves {
    static constexpr int kNumber = 3;
    static constexpr bool kChainProducts = true;

    static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame&, const WaveTables& tables) {
        return plasmaFrame(waves, tables);
    }

    // The row's grid gives the coordinates before the brightness moves them.
    struct Point {
        std::int32_t X, Y;
        std::int32_t M;
    };
    static Point coordinates(const PlasmaFrame& f, Row& row, std::int32_t x, const std::uint8_t* pPixel) {
        const OffsetGridWaves::Point grid = OffsetGridWaves::coordinates(f, row, x, pPixel);
        const std::int32_t M = brightestByte(pPixel);
        const std::int32_t B = brightnessShift(M);
        return {wrapAdd(grid.X, B), wrapAdd(grid.Y, B), M};
    }

    // The fourth byte takes the same rule, with M of the first three.
    template <int Bpp>
    static void writePixel(const PlasmaFrame&, const Point& point, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::int32_t sum = w.w1 + w.w2 + w.w3;
        const std::int32_t A = sum < 0 ? -sum : sum;
        const std::int32_t base = (255 - point.M) >> 1;
        for (int i = 0; i < Bpp; ++i) {
            const std::int32_t value = ((pPixel[i] * A) >> 9) + base;
            pEffect[i] = static_cast<std::uint8_t>(value < 255 ? value : 255);
        }
    }
};
