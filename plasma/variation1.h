// Plasma variation 1: the weighted sum of the three waves added to every byte,
// wrapping modulo 256 or, with Limit above one half, held at 255.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation1 : OffsetGridWaves {
    static constexpr int kNumber = 1;
    static constexpr bool kChainProducts = false;

    template <int Bpp>
    static void writePixel(const PlasmaFrame& f, const Point&, const Waves& w, const std::uint8_t* pPixel,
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

// kLimitIndex: where "Limit" stands in the plug-in's parameter table.
template <std::uint32_t kLimitIndex>
struct Variation1Rules : Variation1 {
    static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame& frame, const WaveTables& tables) {
        PlasmaFrame f = plasmaFrame(waves, tables);
        // A NaN Limit compares false and wraps.
        f.saturating = frame.pParams[kLimitIndex].value > 0.5f;
        return f;
    }
};
