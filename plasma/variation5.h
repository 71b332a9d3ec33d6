// Plasma variation 5: both coordinates displaced by a warp field of sine and
// cosine products at a row and a column index, and a third of the weighted
// wave sum, as a byte, added to every input byte, wrapping or, with Limit
// above one half, held at 255.
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

// kLimitIndex: where "Limit" stands in the plug-in's parameter table.
template <std::uint32_t kLimitIndex>
struct Variation5Rules {
    static constexpr bool kUsesCosTable = true;
    static constexpr bool kChainProducts = true;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Frame {
        const std::int32_t* pSin;
        const std::int32_t* pCos;
        std::int32_t F;
        std::int32_t sixF;
        std::int32_t ZX, ZY;
        std::int32_t rowCentre, colCentre;
        bool saturating;
    };
    static Frame prepareFrame(const WaveFrame& waves, const EffectFrame& frame,
                              const WaveTables& tables) {
        // A NaN Limit compares false and wraps.
        return {tables.pSin,
                tables.pCos,
                waves.F,
                wrapMul(6, waves.F),
                waves.ZX,
                waves.ZY,
                wrapMul(6, frame.height / 2),
                wrapMul(6, frame.width / 2),
                frame.pParams[kLimitIndex].value > 0.5f};
    }

    // One warp displacement from a product of two table entries, already
    // signed as it enters: 0 or more.
    static std::int32_t warp(std::int32_t product, std::int32_t F, std::int32_t zoom) {
        const std::int32_t inner = wrapAdd(wrapMul(product >> 8, F), wrapMul(256, F)) >> 8;
        return wrapMul(wrapMul(inner, 8), zoom) >> 10;
    }

    struct Row {
        std::int32_t r;
        std::int32_t sinR, cosR;
        std::int32_t Y;       // 256 y + 1
        std::int32_t colSum;  // 6F x - colCentre of the next pixel
        std::int32_t X;       // 256 x + 1 of the next pixel
    };
    // Taken logically, so the index stays inside the table.
    static std::int32_t tableIndex(std::int32_t sum) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) >> 16);
    }
    static Row beginRow(const Frame& f, std::int32_t y) {
        const std::int32_t r = tableIndex(wrapSub(wrapMul(f.sixF, y), f.rowCentre));
        return {r,    f.pSin[r], f.pCos[r], wrapAdd(wrapMul(256, y), 1), wrapSub(0, f.colCentre),
                1};
    }
    static std::int32_t columnIndex(const Row& row) { return tableIndex(row.colSum); }

    struct Point {
        std::int32_t X, Y;
    };
    static Point coordinates(const Frame& f, Row& row, std::int32_t, const std::uint8_t*) {
        const std::int32_t c = columnIndex(row);
        // The negation comes before the shift, which floors the negated product.
        const std::int32_t u = warp(row.sinR * f.pCos[c], f.F, f.ZX);
        const std::int32_t v = warp(-(f.pSin[c] * row.cosR), f.F, f.ZY);
        const Point point{wrapAdd(row.X, u), wrapAdd(row.Y, v)};
        row.colSum = wrapAdd(row.colSum, f.sixF);
        row.X = wrapAdd(row.X, 256);
        return point;
    }

    // A third of the weighted sum, truncated toward zero, as an unsigned byte.
    static std::uint32_t thirdOfSum(const Waves& w) {
        return static_cast<std::uint32_t>((2 * w.w1 + 2 * w.w2 + w.w3) / 3) & 0xFFu;
    }

#if QEL_AVX_KERNELS
    struct Avx2 {
        const Frame& f;
        std::int32_t zoomX, zoomY;  // 8 ZX and 8 ZY, wrapping
        std::int32_t x0;
        __m256i sinR, cosR, rowY;
        alignas(32) std::int32_t cosColumn[kStripWidth + 8];
        alignas(32) std::int32_t sinColumn[kStripWidth + 8];
        QEL_TARGET_AVX2 Avx2(const Frame& frame, const WaveFrame&, const WaveTables&)
            : f(frame), zoomX(wrapMul(8, frame.ZX)), zoomY(wrapMul(8, frame.ZY)), x0(0),
              sinR(_mm256_setzero_si256()), cosR(_mm256_setzero_si256()), rowY(_mm256_setzero_si256()) {}
        QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2&, std::int32_t first, std::int32_t last,
                                        std::int32_t, std::int32_t) {
            x0 = first;
            for (std::int32_t x = first; x < last + 8; ++x) {
                const std::int32_t c = tableIndex(wrapSub(wrapMul(f.sixF, x), f.colCentre));
                cosColumn[x - first] = f.pCos[c];
                sinColumn[x - first] = f.pSin[c];
            }
        }
        QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2&, std::int32_t y) {
            const Row row = Variation5Rules::beginRow(f, y);
            sinR = _mm256_set1_epi32(row.sinR);
            cosR = _mm256_set1_epi32(row.cosR);
            rowY = _mm256_set1_epi32(row.Y);
        }
        QEL_TARGET_AVX2 __m256i warpAvx2(__m256i product, std::int32_t zoom) const {
            const __m256i inner = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(f.F)),
                                 _mm256_set1_epi32(wrapMul(256, f.F))),
                8);
            return _mm256_srai_epi32(_mm256_mullo_epi32(inner, _mm256_set1_epi32(zoom)), 10);
        }
        template <int Bpp>
        QEL_TARGET_AVX2 __m256i pixels(const WaveLookupAvx2& lookup, std::int32_t x, __m256i in) const {
            const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
            const __m256i sinC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sinColumn + (x - x0)));
            const __m256i u = warpAvx2(_mm256_mullo_epi32(sinR, cosC), zoomX);
            const __m256i v = warpAvx2(_mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(sinC, cosR)), zoomY);
            const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(1, x), u), _mm256_add_epi32(rowY, v));
            const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
            const __m256i P = avx2::bytesOf(avx2::divideBy3(sum));
            return f.saturating ? _mm256_adds_epu8(in, P) : _mm256_add_epi8(in, P);
        }
    };

    // 32 pixels per register, one per 16-bit lane. With u = 256 h + l, X is
    // 256 n + e for n = x + h and e = l + 1 (1 ... 256), so bits 10 to 18 of
    // D1 X are bits 2 to 10 of D1 n + ((D1 e) >> 8), and X / 3 = 85 n + (n + e) / 3;
    // likewise Y = 256 (y + h') + e'. Then X / 3 + Y = 16 S + Z for
    // Z = 5 n + (n + e) / 3 + e' and S = 5 n + 16 (y + h'), and bits 10 to 18
    // of D2 (X / 3 + Y) are bits 6 to 14 of D2 (S + (Z >> 4)) + ((D2 (Z & 15)) >> 4).
    // Z stays below 2^16 while n stays below 12000, so frames up to kWordsWidth
    // wide with the usual constants take this path; the sine and cosine come
    // from byte tables of half a period. Other frames, and tables of another
    // shape, take the AVX2 pass.
    struct Avx512 {
        static constexpr std::int32_t kWordsWidth = 8192;
        static constexpr std::int32_t kWordsHeight = 8000000;  // 256 y + v + 1 stays below 2^31
        static constexpr std::int32_t kChunk = 2048;           // columns whose values are kept at once
        static constexpr std::int32_t kSinStart = 82;          // where each table turns positive
        static constexpr std::int32_t kCosStart = 466;

        QEL_TARGET_AVX512 static void drawRows(const Frame& f, const WaveFrame& waves, const WaveTables& tables,
                                               const WaveLookup& lookup, const EffectFrame& frame,
                                               std::int32_t y0, std::int32_t y1) {
            avx512::HalfWaveTable512 sine, cosine;
            const bool usual = frame.width <= kWordsWidth && y1 <= kWordsHeight && f.F >= 0 && f.F <= 12138 &&
                               f.ZX >= 0 && f.ZX <= 4096 && f.ZY >= 0 && f.ZY <= 4096 && lookup.d1 <= 255 &&
                               lookup.d2 <= 255 && lookup.d3 <= 255;
            if (!usual || !sine.fill(tables.pSin + kSinStart) || !cosine.fill(tables.pCos + kCosStart)) {
                drawPixelsAvx2<Variation5Rules>(f, waves, tables, lookup, frame, y0, y1);
                return;
            }
            Columns columns;
            if (frame.bytesPerPixel == 4) {
                if (f.saturating)
                    draw<4, true>(f, lookup, sine, cosine, columns, frame, y0, y1);
                else
                    draw<4, false>(f, lookup, sine, cosine, columns, frame, y0, y1);
            } else {
                if (f.saturating)
                    draw<3, true>(f, lookup, sine, cosine, columns, frame, y0, y1);
                else
                    draw<3, false>(f, lookup, sine, cosine, columns, frame, y0, y1);
            }
        }

        // 2 cos c, 2 sin c and x of a chunk's columns.
        struct Columns {
            alignas(64) std::int16_t cos[kChunk];
            alignas(64) std::int16_t sin[kChunk];
            alignas(64) std::int16_t x[kChunk];
        };

        // c = (6F x - colCentre) >>> 16 for the columns x0 ... x1 - 1, and on to a multiple of 32.
        QEL_TARGET_AVX512 static void fillColumns(Columns& columns, const Frame& f,
                                                  const avx512::HalfWaveTable512& sine,
                                                  const avx512::HalfWaveTable512& cosine, std::int32_t x0,
                                                  std::int32_t x1) {
            const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m512i sixF = _mm512_set1_epi32(f.sixF);
            const __m512i centre = _mm512_set1_epi32(f.colCentre);
            const __m512i wordLanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                                       16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            for (std::int32_t x = x0; x < x1; x += 32) {
                const __m512i xa = _mm512_add_epi32(_mm512_set1_epi32(x), lanes);
                const __m512i xb = _mm512_add_epi32(xa, _mm512_set1_epi32(16));
                const __m512i c = avx512::evenWords(
                    _mm512_srli_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(sixF, xa), centre), 16),
                    _mm512_srli_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(sixF, xb), centre), 16));
                const __m512i cosC = cosine.words(_mm512_sub_epi16(c, _mm512_set1_epi16(kCosStart)));
                const __m512i sinC = sine.words(_mm512_sub_epi16(c, _mm512_set1_epi16(kSinStart)));
                const std::int32_t i = x - x0;
                _mm512_store_si512(columns.cos + i, _mm512_add_epi16(cosC, cosC));
                _mm512_store_si512(columns.sin + i, _mm512_add_epi16(sinC, sinC));
                _mm512_store_si512(columns.x + i,
                                   _mm512_add_epi16(_mm512_set1_epi16(static_cast<short>(x)), wordLanes));
            }
        }

        // The frame's constants as 16-bit lanes, and the row's.
        struct Words {
            avx512::HalfWaveTable512 sine;
            __m512i F, twoF, zoomX, zoomY;  // zoomX = 2 ZX, zoomY = 2 ZY
            __m512i d1, d2, d3, d1High, d3High;  // dHigh = 256 D
            __m512i wave1;                       // 4 phase1, from where the sine table turns positive
            std::int32_t SM;
            bool chain;
        };
        struct RowWords {
            __m512i sinR, cosR;  // 128 sin r and -128 cos r
            __m512i wave2, wave3;
        };

        QEL_TARGET_AVX512 static __m512i word(std::uint32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }

        // The 32 P of the columns at pCos, pSin, pX, as the low bytes of words.
        QEL_TARGET_AVX512 static __m512i thirds(const Words& k, const RowWords& row, const std::int16_t* pCos,
                                                const std::int16_t* pSin, const std::int16_t* pX) {
            const __m512i one = _mm512_set1_epi16(1);
            // u = 256 uh + ul1 - 1 and v = 256 vh + vl1 - 1
            const __m512i pU = _mm512_mulhi_epi16(row.sinR, _mm512_load_si512(pCos));
            const __m512i innerU = _mm512_add_epi16(_mm512_mulhi_epi16(_mm512_slli_epi16(pU, 7), k.twoF), k.F);
            const __m512i uh = _mm512_mulhi_epu16(innerU, k.zoomX);
            const __m512i ul1 = _mm512_add_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(innerU, k.zoomX), 8), one);
            const __m512i pV = _mm512_mulhi_epi16(row.cosR, _mm512_load_si512(pSin));
            const __m512i innerV = _mm512_add_epi16(_mm512_mulhi_epi16(_mm512_slli_epi16(pV, 7), k.twoF), k.F);
            const __m512i vh = _mm512_mulhi_epu16(innerV, k.zoomY);
            const __m512i vl1 = _mm512_add_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(innerV, k.zoomY), 8), one);

            const __m512i n = _mm512_add_epi16(_mm512_load_si512(pX), uh);
            const __m512i i1 = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(n, k.d1), _mm512_mulhi_epu16(ul1, k.d1High)),
                                 k.wave1),
                2);
            const __m512i i3 = _mm512_srli_epi16(
                _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(vh, k.d3), _mm512_mulhi_epu16(vl1, k.d3High)),
                                 row.wave3),
                2);
            const __m512i fiveN = _mm512_mullo_epi16(n, _mm512_set1_epi16(5));
            // (n + ul1) / 3 = ((n + ul1) x 21846) >> 16 below 32768
            const __m512i third = _mm512_set1_epi16(21846);
            const __m512i Z = _mm512_add_epi16(
                _mm512_add_epi16(fiveN, _mm512_mulhi_epu16(_mm512_add_epi16(n, ul1), third)), vl1);
            const __m512i S =
                _mm512_add_epi16(_mm512_add_epi16(fiveN, _mm512_slli_epi16(vh, 4)), _mm512_srli_epi16(Z, 4));
            const __m512i i2 = _mm512_srli_epi16(
                _mm512_add_epi16(
                    _mm512_add_epi16(_mm512_mullo_epi16(S, k.d2), _mm512_mulhi_epu16(_mm512_slli_epi16(Z, 12), k.d2)),
                    row.wave2),
                6);

            __m512i w1 = k.sine.words(i1);
            __m512i w2 = k.sine.words(i2);
            __m512i w3 = k.sine.words(i3);
            if (k.SM & 1) w1 = avx512::productShift8Words(w1, w1);
            if (k.SM & 2)
                w2 = avx512::productShift8Words(w2, w2);
            else if (k.chain)
                w2 = avx512::productShift8Words(w1, w2);
            if (k.SM & 4)
                w3 = avx512::productShift8Words(w3, w3);
            else if (k.chain)
                w3 = avx512::productShift8Words(w2, w3);
            // (2 w1 + 2 w2 + w3) / 3, truncated toward zero
            const __m512i sum = _mm512_add_epi16(_mm512_slli_epi16(_mm512_add_epi16(w1, w2), 1), w3);
            return _mm512_sub_epi16(_mm512_mulhi_epi16(sum, third), _mm512_srai_epi16(sum, 15));
        }

        template <bool Saturating>
        QEL_TARGET_AVX512 static __m512i addBytes(__m512i a, __m512i b) {
            if constexpr (Saturating)
                return _mm512_adds_epu8(a, b);
            else
                return _mm512_add_epi8(a, b);
        }

        // Each pixel's P for bytes 64 Part ... 64 Part + 63 of 32 pixels.
        template <int Bpp, int Part>
        QEL_TARGET_AVX512 static __m512i spread(__m512i P) {
            alignas(64) static constexpr std::uint8_t kIndex[64] = {
#define QEL_BYTE_WORD(k) static_cast<std::uint8_t>(2 * ((64 * Part + (k)) / Bpp))
#define QEL_BYTE_WORDS(k) QEL_BYTE_WORD(k), QEL_BYTE_WORD(k + 1), QEL_BYTE_WORD(k + 2), QEL_BYTE_WORD(k + 3), \
                          QEL_BYTE_WORD(k + 4), QEL_BYTE_WORD(k + 5), QEL_BYTE_WORD(k + 6), QEL_BYTE_WORD(k + 7)
                QEL_BYTE_WORDS(0),  QEL_BYTE_WORDS(8),  QEL_BYTE_WORDS(16), QEL_BYTE_WORDS(24),
                QEL_BYTE_WORDS(32), QEL_BYTE_WORDS(40), QEL_BYTE_WORDS(48), QEL_BYTE_WORDS(56)
#undef QEL_BYTE_WORDS
#undef QEL_BYTE_WORD
            };
            return _mm512_permutexvar_epi8(_mm512_load_si512(kIndex), P);
        }

        template <int Bpp, bool Saturating>
        QEL_TARGET_AVX512 static void draw(const Frame& f, const WaveLookup& lookup,
                                           const avx512::HalfWaveTable512& sine,
                                           const avx512::HalfWaveTable512& cosine, Columns& columns,
                                           const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
            const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
            const Words k{sine,
                          word(u(f.F)),
                          word(2u * u(f.F)),
                          word(2u * u(f.ZX)),
                          word(2u * u(f.ZY)),
                          word(lookup.d1),
                          word(lookup.d2),
                          word(lookup.d3),
                          word(lookup.d1 << 8),
                          word(lookup.d3 << 8),
                          word(4u * (lookup.phase1 - kSinStart)),
                          lookup.SM,
                          lookup.chainProducts && (lookup.SM & 8) != 0};
            const std::uint32_t wave2 = 64u * (lookup.phase2 - kSinStart);
            const std::uint32_t wave3 = 4u * (lookup.phase3 - kSinStart);
            const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
            // The bytes of 32 pixels past the first 64.
            constexpr __mmask64 kRest = Bpp == 4 ? ~__mmask64{0} : 0xFFFFFFFFull;
            for (std::int32_t x0 = 0; x0 < frame.width; x0 += kChunk) {
                const std::int32_t x1 = frame.width - x0 > kChunk ? x0 + kChunk : frame.width;
                fillColumns(columns, f, sine, cosine, x0, x1);
                for (std::int32_t y = y0; y < y1; ++y) {
                    const Row r = Variation5Rules::beginRow(f, y);
                    const std::uint32_t uy = u(y);
                    const RowWords row{word(u(r.sinR) * 128u), word(u(-r.cosR) * 128u),
                                       word(16u * lookup.d2 * uy + wave2), word(lookup.d3 * uy + wave3)};
                    const std::size_t start = static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x0) * Bpp;
                    const std::uint8_t* pIn = frame.pInput + start;
                    std::uint8_t* pOut = frame.pEffect + start;
                    std::int32_t i = 0;
                    for (; x1 - x0 - i >= 32; i += 32, pIn += 32 * Bpp, pOut += 32 * Bpp) {
                        const __m512i P = thirds(k, row, columns.cos + i, columns.sin + i, columns.x + i);
                        _mm512_storeu_si512(pOut, addBytes<Saturating>(_mm512_loadu_si512(pIn), spread<Bpp, 0>(P)));
                        const __m512i rest = spread<Bpp, 1>(P);
                        if constexpr (Bpp == 4) {
                            _mm512_storeu_si512(pOut + 64, addBytes<Saturating>(_mm512_loadu_si512(pIn + 64), rest));
                        } else {
                            const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + 64));
                            const __m256i r = _mm512_castsi512_si256(rest);
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 64),
                                                Saturating ? _mm256_adds_epu8(in, r) : _mm256_add_epi8(in, r));
                        }
                    }
                    if (x0 + i < x1) {
                        // The chunk's last pixels, with masked loads and stores.
                        const int bytes = (x1 - x0 - i) * Bpp;
                        const __mmask64 first = avx512::byteMask(bytes);
                        const __mmask64 second = bytes > 64 ? avx512::byteMask(bytes - 64) & kRest : 0;
                        const __m512i P = thirds(k, row, columns.cos + i, columns.sin + i, columns.x + i);
                        _mm512_mask_storeu_epi8(
                            pOut, first,
                            addBytes<Saturating>(_mm512_maskz_loadu_epi8(first, pIn), spread<Bpp, 0>(P)));
                        _mm512_mask_storeu_epi8(
                            pOut + 64, second,
                            addBytes<Saturating>(_mm512_maskz_loadu_epi8(second, pIn + 64), spread<Bpp, 1>(P)));
                    }
                }
            }
        }
    };
#endif

    template <int Bpp>
    static void writePixel(const Frame& f, const Point&, const Waves& w, const std::uint8_t* pPixel,
                           std::uint8_t* pEffect) {
        const std::uint32_t P = thirdOfSum(w);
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
