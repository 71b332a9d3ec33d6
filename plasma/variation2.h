// Plasma variation 2: every byte scaled by the magnitude of the three-wave
// sum over 512 and held at 255, so the picture brightens where the waves
// reinforce each other and goes dark where they cancel.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation2Rules : OffsetGridWaves {
    static constexpr int kNumber = 2;
    static constexpr bool kChainProducts = false;

    static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame&, const WaveTables& tables) {
        return plasmaFrame(waves, tables);
    }

    template <int Bpp>
    static void writePixel(const PlasmaFrame&, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::int32_t sum = w.w1 + w.w2 + w.w3;
        const std::int32_t A = sum < 0 ? -sum : sum;  // at most 762: b x A stays small
        for (int i = 0; i < Bpp; ++i) {
            const std::int32_t scaled = (pPixel[i] * A) >> 9;
            pEffect[i] = static_cast<std::uint8_t>(scaled < 255 ? scaled : 255);
        }
    }
};
