// Plasma variation 4: the horizontal coordinate bent by a cosine warp field,
// both coordinates moved by the pixel's brightness, and the magnitude of the
// wave sum folded once more through the sine table to scale the input bytes
// over a base that lifts dark pixels.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation4Rules {
    static constexpr int kNumber = 4;
    static constexpr bool kUsesCosTable = true;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) { return truncToInt32((freqTemp + 0.1f) * 65536.0f); }
    static std::int32_t multiplier(float mul) { return truncToInt32(static_cast<double>(mul + 0.1f) * 2048.0); }

    static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame& frame, const WaveTables& tables) {
        PlasmaFrame f = plasmaFrame(waves, tables);
        f.sixF = wrapMul(6, waves.F);
        f.tenF = wrapMul(10, waves.F);
        f.rowCentre = wrapMul(163840, frame.height / 2);
        f.colCentre = wrapMul(98304, frame.width / 2);
        return f;
    }

    // Never negative: the sine entry plus 256 lies in 2...510.
    static std::int32_t rowTerm(std::int32_t sinR, std::int32_t F) {
        return wrapAdd(wrapMul(sinR, F), wrapMul(256, F)) >> 8;
    }
    // The product with ZX wraps before the shift, and the wrap shows.
    static std::int32_t warp(std::int32_t cosC, std::int32_t rowTerm, std::int32_t ZX) {
        return wrapMul(wrapMul((cosC * rowTerm) >> 8, 8), ZX) >> 10;
    }
    static std::int32_t columnIndex(const PlasmaFrame& f, std::int32_t sixFx) {
        return (wrapSub(sixFx, f.colCentre) >> 16) & 0xFFFF;
    }

    struct Row {
        std::int32_t r;
        std::int32_t rowTerm;
        std::int32_t Y;      // 256 y + OY + 1, before the brightness
        std::int32_t sixFx;  // 6F x of the next pixel
        std::int32_t X;      // 256 x + 1 of the next pixel
    };
    static Row beginRow(const PlasmaFrame& f, std::int32_t y) {
        const std::int32_t r = (wrapSub(wrapMul(f.tenF, y), f.rowCentre) >> 16) & 0xFFFF;
        return {r, rowTerm(f.pSin[r], f.waves.F), wrapAdd(wrapAdd(wrapMul(256, y), f.waves.OY), 1), 0, 1};
    }

    struct Point {
        std::int32_t X, Y;
        std::int32_t M;
    };
    static Point coordinates(const PlasmaFrame& f, Row& row, std::int32_t, const std::uint8_t* pPixel) {
        const std::int32_t M = brightestByte(pPixel);
        const std::int32_t B = brightnessShift(M);
        const std::int32_t u = warp(f.pCos[columnIndex(f, row.sixFx)], row.rowTerm, f.waves.ZX);
        const Point point{wrapAdd(wrapAdd(row.X, u), B), wrapAdd(row.Y, B), M};
        row.sixFx = wrapAdd(row.sixFx, f.sixF);
        row.X = wrapAdd(row.X, 256);
        return point;
    }

    template <int Bpp>
    static void writePixel(const PlasmaFrame& f, const Point& point, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        // Waves lie within -254...254, so A never passes 762 and needs no mask.
        std::int32_t A = w.w1 + w.w2 + w.w3;
        if (A < 0) A = -A;
        std::int32_t G = f.pSin[A];
        if (G < 0) G = -G;
        const std::int32_t base = (255 - point.M) >> 1;
        for (int i = 0; i < Bpp; ++i) pEffect[i] = static_cast<std::uint8_t>(((pPixel[i] * G) >> 9) + base);
    }
};
