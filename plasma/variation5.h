// Plasma variation 5: both coordinates displaced by a warp field of sine and
// cosine products at a row and a column index, and a third of the weighted
// wave sum, as a byte, added to every input byte, wrapping or, with Limit
// above one half, held at 255.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation5 {
    static constexpr int kNumber = 5;
    static constexpr bool kUsesCosTable = true;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    // One warp displacement from a product of two table entries, already
    // signed as it enters: 0 or more.
    static std::int32_t warp(std::int32_t product, std::int32_t F, std::int32_t zoom) {
        const std::int32_t inner = wrapAdd(wrapMul(product >> 8, F), wrapMul(256, F)) >> 8;
        return wrapMul(wrapMul(inner, 8), zoom) >> 10;
    }
    // Taken logically, so the index stays inside the table.
    static std::int32_t tableIndex(std::int32_t sum) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) >> 16);
    }

    struct Row {
        std::int32_t r;
        std::int32_t sinR, cosR;
        std::int32_t Y;       // 256 y + 1
        std::int32_t colSum;  // 6F x - colCentre of the next pixel
        std::int32_t X;       // 256 x + 1 of the next pixel
    };
    static Row beginRow(const PlasmaFrame& f, std::int32_t y) {
        const std::int32_t r = tableIndex(wrapSub(wrapMul(f.sixF, y), f.rowCentre));
        return {r, f.pSin[r], f.pCos[r], wrapAdd(wrapMul(256, y), 1), wrapSub(0, f.colCentre), 1};
    }

    struct Point {
        std::int32_t X, Y;
    };
    static std::int32_t columnIndex(const Row& row) { return tableIndex(row.colSum); }
    static Point coordinates(const PlasmaFrame& f, Row& row, std::int32_t, const std::uint8_t*) {
        const std::int32_t c = columnIndex(row);
        // The negation comes before the shift, which floors the negated product.
        const std::int32_t u = warp(row.sinR * f.pCos[c], f.waves.F, f.waves.ZX);
        const std::int32_t v = warp(-(f.pSin[c] * row.cosR), f.waves.F, f.waves.ZY);
        const Point point{wrapAdd(row.X, u), wrapAdd(row.Y, v)};
        row.colSum = wrapAdd(row.colSum, f.sixF);
        row.X = wrapAdd(row.X, 256);
        return point;
    }

    template <int Bpp>
    static void writePixel(const PlasmaFrame& f, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        // A third of the weighted sum, truncated toward zero, as an unsigned byte.
        const std::uint32_t P = static_cast<std::uint32_t>((2 * w.w1 + 2 * w.w2 + w.w3) / 3) & 0xFFu;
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

// kLimitIndex: where "Limit" stands in the plug-in's parameter table.
template <std::uint32_t kLimitIndex>
struct Variation5Rules : Variation5 {
    static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame& frame, const WaveTables& tables) {
        PlasmaFrame f = plasmaFrame(waves, tables);
        f.sixF = wrapMul(6, waves.F);
        f.rowCentre = wrapMul(6, frame.height / 2);
        f.colCentre = wrapMul(6, frame.width / 2);
        // A NaN Limit compares false and wraps.
        f.saturating = frame.pParams[kLimitIndex].value > 0.5f;
        return f;
    }
};
