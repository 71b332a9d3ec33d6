// Plasma variation 3: the three-wave sum scales every byte and a base lifts
// dark pixels, while each pixel's brightest colour byte moves the point where
// the waves are read, so the plasma bends along light and dark areas.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation3Rules {
    static constexpr bool kUsesCosTable = false;
    static constexpr bool kChainProducts = true;

    // The factor is 8092, not 8192.
    static std::int32_t frequency(float freqTemp) {
        return truncToInt32((freqTemp + 0.5f) * 8092.0f);
    }
    static std::int32_t multiplier(float mul) {
        return truncToInt32(static_cast<double>(mul + 0.1f) * 4096.0);
    }

    struct Frame {
        std::int32_t OX, OY;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame&, const WaveTables&) {
        return {waves.OX, waves.OY};
    }

    // The coordinates of the next pixel before its brightness moves them.
    struct Row {
        std::int32_t X;
        std::int32_t Y;
    };
    static Row beginRow(const Frame& f, std::int32_t y) {
        return {wrapAdd(f.OX, 1), wrapAdd(wrapAdd(f.OY, wrapMul(256, y)), 1)};
    }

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
        const Point point{wrapAdd(row.X, B), wrapAdd(row.Y, B), M};
        row.X = wrapAdd(row.X, 256);
        return point;
    }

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
