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

    // The factor is 8092, not 8192.
    static std::int32_t frequency(float freqTemp) {
        return truncToInt32((freqTemp + 0.5f) * 8092.0f);
    }
    static std::int32_t multiplier(float mul) {
        return truncToInt32(static_cast<double>(mul + 0.1f) * 4096.0);
    }

    struct Frame {
        std::int32_t OX, OY;
        bool saturating;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame& frame, const WaveTables&) {
        // A NaN Limit compares false and wraps.
        return {waves.OX, waves.OY, frame.pParams[kLimitIndex].value > 0.5f};
    }

    struct Row {
        std::int32_t X;  // of the next pixel
        std::int32_t Y;
    };
    static Row beginRow(const Frame& f, std::int32_t y) {
        return {wrapAdd(f.OX, 1), wrapAdd(wrapAdd(f.OY, wrapMul(256, y)), 1)};
    }

    struct Point {
        std::int32_t X, Y;
    };
    static Point coordinates(const Frame&, Row& row, std::int32_t, const std::uint8_t*) {
        const Point point{row.X, row.Y};
        row.X = wrapAdd(row.X, 256);
        return point;
    }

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
