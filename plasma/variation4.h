// Plasma variation 4: the horizontal coordinate bent by a cosine warp field,
// both coordinates moved by the pixel's brightness, and the magnitude of the
// wave sum folded once more through the sine table to scale the input bytes
// over a base that lifts dark pixels.
#pragma once

#include <cstdint>
#include <cstring>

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

#if QEL_AVX_KERNELS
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

    // 32 pixels per step, one per 16-bit lane, drawing whole rows. Per pixel,
    // only M and B = 256 Bn (Bn = (200 M) >> 8) come from the input; c and u
    // depend on the position alone. Exact shortcuts, with D_k <= 63:
    // - an X or Y of 0 read as 1 changes no index but wave 2's through Y, since
    //   (D x 1) >> 10 = 0 and 1 / 3 = 0: only Y needs the replacement;
    // - bits 10 to 25 of D X are the high word of (64 D) X, so a 32-bit product
    //   gives a 16-bit index without a shift;
    // - bits 10 to 18 of D3 Y, Y = Yrow + 256 Bn, are bits 2 to 10 of
    //   ((D3 Yrow) >> 8) + D3 Bn: wave 3 is 16-bit arithmetic on a per-row value;
    // - for |X| < 2^23, X / 3 is the truncated single-precision product of X
    //   and the float nearest 1/3 (rounded to nearest): the product errs by less
    //   than 1/12 + 1/8, never across an integer.
    struct Avx512 {
        static constexpr bool kDrawsRows = true;
        const Frame& f;
        WaveWords512 sine, cosine;
        std::int32_t zoom;          // 8 ZX, wrapping
        std::int32_t step1, step2;  // 64 D1, 64 D2
        std::int32_t d3;
        std::int32_t phase1, phase2, phase3;  // with the table's offset
        std::int32_t SM;
        bool floatThirds;  // every X of the strip within -2^23 ... 2^23
        bool halfWaves;    // both tables read as WaveWords512; otherwise the scalar rules
        WaveLookup scalarLookup;
        std::int32_t x0;
        alignas(64) std::int32_t cosColumn[kStripWidth + 32];
        alignas(64) std::int32_t xColumn[kStripWidth + 32];  // 256 x + 1

        QEL_TARGET_AVX512 Avx512(const Frame& frame, const WaveFrame& waves, const WaveTables& tables)
            : f(frame), zoom(wrapMul(8, frame.ZX)), step1(64 * waves.D[0]), step2(64 * waves.D[1]),
              d3(waves.D[2]), SM(waves.SM), floatThirds(false),
              scalarLookup(makeWaveLookup(waves, tables.pSin, kChainProducts)), x0(0) {
            sine.fill(tables.pSin);
            cosine.fill(tables.pCos);
            halfWaves = sine.reads(tables.pSin) && cosine.reads(tables.pCos);
            phase1 = wrapAdd(waves.phase[0], sine.offset);
            phase2 = wrapAdd(waves.phase[1], sine.offset);
            phase3 = wrapAdd(waves.phase[2], sine.offset);
        }

        QEL_TARGET_AVX512 void beginStrip(std::int32_t first, std::int32_t last, std::int32_t, std::int32_t) {
            x0 = first;
            // |u| <= 2^21 and B <= 50944
            floatThirds = 256 * static_cast<std::int64_t>(last - 1) + 1 + (1 << 21) + 50944 < (1 << 23);
            const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m512i sixF = _mm512_set1_epi32(f.sixF);
            const __m512i colCentre = _mm512_set1_epi32(f.colCentre);
            const __m512i cosOffset = _mm512_set1_epi16(static_cast<std::int16_t>(cosine.offset));
            for (std::int32_t i = 0; i < last - first + 32; i += 32) {
                __m512i x[2], sixFx[2];
                for (int h = 0; h < 2; ++h) {
                    x[h] = _mm512_add_epi32(_mm512_set1_epi32(first + i + 16 * h), lanes);
                    sixFx[h] = _mm512_sub_epi32(_mm512_mullo_epi32(x[h], sixF), colCentre);
                    _mm512_store_si512(xColumn + i + 16 * h,
                                       _mm512_add_epi32(_mm512_slli_epi32(x[h], 8), _mm512_set1_epi32(1)));
                }
                // c is the high word of 6F x - colCentre
                const __m512i cosC = cosine.at(_mm512_add_epi16(avx512::oddWords(sixFx[0], sixFx[1]), cosOffset));
                _mm512_store_si512(cosColumn + i, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(cosC)));
                _mm512_store_si512(cosColumn + i + 16, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(cosC, 1)));
            }
        }

        template <int Bpp>
        QEL_TARGET_AVX512 void drawRow(std::int32_t y, std::int32_t first, std::int32_t last,
                                       const std::uint8_t* pIn, std::uint8_t* pOut) const {
            if (!halfWaves) {
                Row row = Variation4Rules::beginRow(f, y);
                row.sixFx = wrapMul(f.sixF, first);
                row.X = wrapAdd(wrapMul(256, first), 1);
                for (std::int32_t x = first; x < last; ++x, pIn += Bpp, pOut += Bpp) {
                    const Point point = coordinates(f, row, x, pIn);
                    writePixel<Bpp>(f, point, scalarLookup.at(point.X, point.Y), pIn, pOut);
                }
                return;
            }
            const RowValues v = rowValues(y);
            // Rows where Y can be 0 and very wide frames take the general path.
            if (v.zeroY || !floatThirds)
                drawRowAs<Bpp, kGeneral>(v, first, last, pIn, pOut);
            else if ((SM & 15) != 0)
                drawRowAs<Bpp, kSinMods>(v, first, last, pIn, pOut);
            else
                drawRowAs<Bpp, kPlain>(v, first, last, pIn, pOut);
        }

        // What a row's loop handles: kPlain neither Sin Mods nor Y = 0 nor
        // |X| >= 2^23, kSinMods also Sin Mods, kGeneral everything.
        enum RowKind { kPlain, kSinMods, kGeneral };

        // A row's constants.
        struct RowValues {
            __m512i sinPart[4];
            __m512i rowTerm, rowY, zoom, step1, step2;
            __m512i q3, d3, phase1, phase2, offset;
            std::int32_t SM;
            bool zeroY;
        };

        QEL_TARGET_AVX512 RowValues rowValues(std::int32_t y) const {
            const Row row = Variation4Rules::beginRow(f, y);
            // Y = Yrow + 256 Bn is 0 for some Bn (0 ... 199) only in rows near a wrapped OY.
            const std::uint32_t belowZero = 0u - static_cast<std::uint32_t>(row.Y);
            return {{sine.part[0], sine.part[1], sine.part[2], sine.part[3]},
                    _mm512_set1_epi32(row.rowTerm),
                    _mm512_set1_epi32(row.Y),
                    _mm512_set1_epi32(zoom),
                    _mm512_set1_epi32(step1),
                    _mm512_set1_epi32(step2),
                    _mm512_set1_epi16(static_cast<std::int16_t>(
                        ((static_cast<std::uint32_t>(d3) * static_cast<std::uint32_t>(row.Y)) >> 8) +
                        4u * static_cast<std::uint32_t>(phase3))),
                    _mm512_set1_epi16(static_cast<std::int16_t>(d3)),
                    _mm512_set1_epi16(static_cast<std::int16_t>(phase1)),
                    _mm512_set1_epi16(static_cast<std::int16_t>(phase2)),
                    _mm512_set1_epi16(static_cast<std::int16_t>(sine.offset)),
                    SM,
                    (belowZero & 255) == 0 && belowZero <= 50944};
        }

        template <int Bpp, RowKind kKind>
        QEL_TARGET_AVX512 void drawRowAs(const RowValues& v, std::int32_t first, std::int32_t last,
                                         const std::uint8_t* pIn, std::uint8_t* pOut) const {
            const std::int32_t* pCos = cosColumn + (first - x0);
            const std::int32_t* pX = xColumn + (first - x0);
            std::int32_t x = first;
            for (; last - x >= 32; x += 32, pIn += 32 * Bpp, pOut += 32 * Bpp, pCos += 32, pX += 32)
                step<Bpp, kKind>(v, pCos, pX, pIn, pOut);
            if (x < last) {
                // The last pixels through a whole block; the spare ones are drawn
                // from zero bytes and dropped.
                const std::size_t bytes = static_cast<std::size_t>(last - x) * Bpp;
                std::uint8_t in[32 * Bpp] = {};
                std::uint8_t out[32 * Bpp];
                std::memcpy(in, pIn, bytes);
                step<Bpp, kKind>(v, pCos, pX, in, out);
                std::memcpy(pOut, out, bytes);
            }
        }

        // The 32 pixels from pIn.
        template <int Bpp, RowKind kKind>
        QEL_TARGET_AVX512 __attribute__((always_inline)) static void step(const RowValues& v, const std::int32_t* pCos,
                                                                        const std::int32_t* pX, const std::uint8_t* pIn,
                                                                        std::uint8_t* pOut) {
            avx512::Planes<Bpp> c = avx512::loadPlanes<Bpp>(pIn);
            const __m512i M = _mm512_max_epu16(_mm512_max_epu16(c.byte[0], c.byte[1]), c.byte[2]);
            const __m512i Bn = _mm512_mulhi_epu16(M, _mm512_set1_epi16(static_cast<std::int16_t>(51200)));
            // Bn into byte 1 of the 32-bit lanes of each half: 256 Bn
            const __m512i spreadBn[2] = {
                _mm512_set_epi8(0, 0, 30, 0, 0, 0, 28, 0, 0, 0, 26, 0, 0, 0, 24, 0, 0, 0, 22, 0, 0, 0, 20, 0,
                                0, 0, 18, 0, 0, 0, 16, 0, 0, 0, 14, 0, 0, 0, 12, 0, 0, 0, 10, 0, 0, 0, 8, 0,
                                0, 0, 6, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0),
                _mm512_set_epi8(0, 0, 62, 0, 0, 0, 60, 0, 0, 0, 58, 0, 0, 0, 56, 0, 0, 0, 54, 0, 0, 0, 52, 0,
                                0, 0, 50, 0, 0, 0, 48, 0, 0, 0, 46, 0, 0, 0, 44, 0, 0, 0, 42, 0, 0, 0, 40, 0,
                                0, 0, 38, 0, 0, 0, 36, 0, 0, 0, 34, 0, 0, 0, 32, 0)};
            __m512i p1[2], p2[2];
            for (int h = 0; h < 2; ++h) {
                const __m512i cosC = _mm512_load_si512(pCos + 16 * h);
                const __m512i scaled = _mm512_srai_epi32(_mm512_mullo_epi32(cosC, v.rowTerm), 8);
                const __m512i u = _mm512_srai_epi32(_mm512_mullo_epi32(scaled, v.zoom), 10);
                const __m512i B = _mm512_maskz_permutexvar_epi8(0x2222222222222222ull, spreadBn[h], Bn);
                const __m512i X = _mm512_add_epi32(_mm512_add_epi32(u, _mm512_load_si512(pX + 16 * h)), B);
                const __m512i Y = _mm512_add_epi32(v.rowY, B);
                __m512i third;
                if constexpr (kKind != kGeneral)
                    third = _mm512_cvttps_epi32(_mm512_mul_round_ps(_mm512_cvtepi32_ps(X),
                                                                    _mm512_set1_ps(1.0f / 3.0f),
                                                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
                else
                    third = avx512::divideBy3(X);
                __m512i S = _mm512_add_epi32(third, Y);
                if (kKind == kGeneral && v.zeroY)
                    S = _mm512_mask_add_epi32(S, _mm512_testn_epi32_mask(Y, Y), S, _mm512_set1_epi32(1));
                p1[h] = _mm512_mullo_epi32(X, v.step1);
                p2[h] = _mm512_mullo_epi32(S, v.step2);
            }
            const WaveWords512 sine{{v.sinPart[0], v.sinPart[1], v.sinPart[2], v.sinPart[3]}, 0};
            __m512i w1 = sine.at(_mm512_add_epi16(avx512::oddWords(p1[0], p1[1]), v.phase1));
            __m512i w2 = sine.at(_mm512_add_epi16(avx512::oddWords(p2[0], p2[1]), v.phase2));
            __m512i w3 = sine.at(_mm512_srli_epi16(_mm512_add_epi16(v.q3, _mm512_mullo_epi16(Bn, v.d3)), 2));
            if constexpr (kKind != kPlain) applySinModsWords(w1, w2, w3, v.SM, kChainProducts);
            const __m512i A = _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(w1, w2), w3));
            const __m512i G = _mm512_slli_epi16(sine.magnitude(_mm512_add_epi16(A, v.offset)), 7);
            const __m512i base = _mm512_srli_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), M), 1);
            for (int k = 0; k < Bpp; ++k) c.byte[k] = _mm512_add_epi16(_mm512_mulhi_epu16(c.byte[k], G), base);
            avx512::storePlanes<Bpp>(pOut, c);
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
