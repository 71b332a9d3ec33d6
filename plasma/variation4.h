// Plasma variation 4: the horizontal coordinate bent by a cosine warp field,
// both coordinates moved by the pixel's brightness, and the magnitude of the
// wave sum folded once more through the sine table to scale the input bytes
// over a base that lifts dark pixels.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

struct Variation4Rules {
    static constexpr bool kUsesCosTable = true;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) {
        return truncToInt32((freqTemp + 0.1f) * 65536.0f);
    }
    static std::int32_t multiplier(float mul) {
        return truncToInt32(static_cast<double>(mul + 0.1f) * 2048.0);
    }

    struct Frame {
        const std::int32_t* pSin;
        const std::int32_t* pCos;
        std::int32_t F;
        std::int32_t sixF, tenF;
        std::int32_t ZX;
        std::int32_t OY;
        std::int32_t rowCentre, colCentre;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame& frame,
                              const WaveTables& tables) {
        return {tables.pSin,
                tables.pCos,
                waves.F,
                wrapMul(6, waves.F),
                wrapMul(10, waves.F),
                waves.ZX,
                waves.OY,
                wrapMul(163840, frame.height / 2),
                wrapMul(98304, frame.width / 2)};
    }

    // Never negative: the sine entry plus 256 lies in 2...510.
    static std::int32_t rowTerm(std::int32_t sinR, std::int32_t F) {
        return wrapAdd(wrapMul(sinR, F), wrapMul(256, F)) >> 8;
    }
    // The product with ZX wraps before the shift, and the wrap shows.
    static std::int32_t warp(std::int32_t cosC, std::int32_t rowTerm, std::int32_t ZX) {
        return wrapMul(wrapMul((cosC * rowTerm) >> 8, 8), ZX) >> 10;
    }

    struct Row {
        std::int32_t r;
        std::int32_t rowTerm;
        std::int32_t Y;         // 256 y + OY + 1, before the brightness
        std::int32_t sixFx;     // 6F x of the next pixel
        std::int32_t X;         // 256 x + 1 of the next pixel
    };
    static Row beginRow(const Frame& f, std::int32_t y) {
        const std::int32_t r = (wrapSub(wrapMul(f.tenF, y), f.rowCentre) >> 16) & 0xFFFF;
        return {r, rowTerm(f.pSin[r], f.F), wrapAdd(wrapAdd(wrapMul(256, y), f.OY), 1), 0, 1};
    }

    struct Point {
        std::int32_t X, Y;
        std::int32_t M;
    };
    static Point coordinates(const Frame& f, Row& row, std::int32_t, const std::uint8_t* pPixel) {
        std::int32_t M = pPixel[0];
        if (pPixel[1] > M) M = pPixel[1];
        if (pPixel[2] > M) M = pPixel[2];
        const std::int32_t B = (M * 200) & ~0xFF;
        const std::int32_t c = (wrapSub(row.sixFx, f.colCentre) >> 16) & 0xFFFF;
        const std::int32_t u = warp(f.pCos[c], row.rowTerm, f.ZX);
        const Point point{wrapAdd(wrapAdd(row.X, u), B), wrapAdd(row.Y, B), M};
        row.sixFx = wrapAdd(row.sixFx, f.sixF);
        row.X = wrapAdd(row.X, 256);
        return point;
    }

#if QEL_AVX2_KERNELS
    struct Avx2 {
        const Frame& f;
        std::int32_t zoom;  // 8 ZX, wrapping
        std::int32_t x0;
        __m256i rowTerm, rowY;
        alignas(32) std::int32_t cosColumn[kStripWidth + 8];
        QEL_TARGET_AVX2 Avx2(const Frame& frame, const WaveFrame&, const WaveTables&)
            : f(frame), zoom(wrapMul(8, frame.ZX)), x0(0), rowTerm(_mm256_setzero_si256()),
              rowY(_mm256_setzero_si256()) {}
        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2&, std::int32_t first, std::int32_t last,
                                        std::int32_t, std::int32_t) {
            x0 = first;
            for (std::int32_t x = first; x < last + 8; ++x)
                cosColumn[x - first] = f.pCos[(wrapSub(wrapMul(f.sixF, x), f.colCentre) >> 16) & 0xFFFF];
        }
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2&, std::int32_t y) {
            const Row row = Variation4Rules::beginRow(f, y);
            rowTerm = _mm256_set1_epi32(row.rowTerm);
            rowY = _mm256_set1_epi32(row.Y);
        }
        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            const __m256i M = avx2::maxOfThree(in);
            const __m256i B = plasma_avx2::brightnessShift(M);
            const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
            const __m256i u = _mm256_srai_epi32(
                _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(cosC, rowTerm), 8), _mm256_set1_epi32(zoom)),
                10);
            const __m256i X = _mm256_add_epi32(_mm256_add_epi32(columnCoordinates(1, x), u), B);
            const VectorWaves w = lookup.at(X, _mm256_add_epi32(rowY, B));
            // |sin[A]|, A at most 762: the table's period of 512 keeps it in the first 2 KiB.
            const __m256i G = _mm256_abs_epi32(avx2::gather(
                f.pSin, _mm256_and_si256(plasma_avx2::absoluteSum(w), _mm256_set1_epi32(511))));
            const __m256i base = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), M), 1);
            return plasma_avx2::scaleBytes(in, G, base);
        }
    };
#endif

    template <int Bpp>
    static void writePixel(const Frame& f, const Point& point, const Waves& w,
                           const std::uint8_t* pPixel, std::uint8_t* pEffect) {
        // Waves lie within -254...254, so A never passes 762 and needs no mask.
        std::int32_t A = w.w1 + w.w2 + w.w3;
        if (A < 0) A = -A;
        std::int32_t G = f.pSin[A];
        if (G < 0) G = -G;
        const std::int32_t base = (255 - point.M) >> 1;
        for (int i = 0; i < Bpp; ++i)
            pEffect[i] = static_cast<std::uint8_t>(((pPixel[i] * G) >> 9) + base);
    }
};
