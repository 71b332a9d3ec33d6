// The plasma variations' kernels 32 pixels at a time (AVX-512), byte for
// byte the rules of plasma/variationN.h. Variations 1 and 2 have none: their
// AVX2 kernels read each wave once per column or row of a strip, and vectors
// twice as wide gain them little.
#include <climits>

#include "plasma/kernels/variation5_words.h"
#include "plasma/kernels/waves_avx512.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"

#if QEL_AVX_KERNELS

QEL_AVX512_WARNINGS_BEGIN

using namespace plasma_avx512;

namespace {

// Variation 3, on byte planes. Where no coordinate of a strip wraps or is 0,
// the waves take the words path: with B = 256 s and X = 256 (x + s) + X0,
// bits 10 to 18 of D X + 1024 phase are bits 2 to 10 of
// D (x + s) + ((D X0 + 1024 phase) >> 8), which 16-bit lanes give for 32
// pixels at once; likewise for Y and for X / 3 + Y (see wordsSum). Elsewhere
// the coordinates are formed in 32-bit lanes.
struct Variation3Kernel {
    VectorLookup lookup;
    std::int32_t phase1, phase2, phase3;
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0) before the brightness
    __m512i rowY;
    bool words;
    std::int32_t x0;
    std::int32_t d1, d2, d3;
    std::uint32_t e1, e3;    // the constant parts of waves 1 and 3, >> 8, from kSinRise
    std::int32_t remainder;  // X0 % 3 of the strip
    __m512i thirds;          // wave 2's constant part for n + X0 % 3 = 0, 1, 2 (mod 3), >> 8
    __m512i row3, row2;      // the row's parts of waves 3 and 2

    QEL_TARGET_AVX512 explicit Variation3Kernel(const PlasmaFrame& f)
        : lookup(f, Variation3Rules::kChainProducts), phase1(f.waves.phase[0]), phase2(f.waves.phase[1]),
          phase3(f.waves.phase[2]), xBase(wrapAdd(f.waves.OX, 1)), yBase(wrapAdd(f.waves.OY, 1)),
          rowY(_mm512_setzero_si512()), words(false), x0(0), d1(lookup.d1), d2(lookup.d2), d3(lookup.d3), e1(0),
          e3(0), remainder(0), thirds(rowY), row3(rowY), row2(rowY) {}

    QEL_TARGET_AVX512 void beginStrip(const StripWalk& strip) {
        const std::int64_t lastX = static_cast<std::int64_t>(xBase) + 256 * (static_cast<std::int64_t>(strip.x1) + 232);
        const std::int64_t lastY = static_cast<std::int64_t>(yBase) + 256 * (static_cast<std::int64_t>(strip.bottom) + 200);
        words = xBase >= 1 && yBase >= 1 && lastX <= INT32_MAX && lastY <= INT32_MAX;
        if (!words) return;
        x0 = strip.x0;
        const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
        const std::int32_t X0 = xBase + 256 * x0;
        remainder = X0 % 3;
        const std::uint32_t start = 4u * kSinRise;
        e1 = ((u(d1) * u(X0) + 1024u * u(phase1)) >> 8) - start;
        e3 = ((u(d3) * u(yBase) + 1024u * u(phase3)) >> 8) - start;
        const std::uint32_t e2 = u(d2) * u(X0 / 3 + static_cast<std::int64_t>(yBase)) + 1024u * u(phase2);
        const auto third = [&](std::int32_t rho) {
            return static_cast<short>(((u(85 * d2) * u(rho - remainder) + e2) >> 8) - start);
        };
        thirds = _mm512_setr_epi32(static_cast<std::uint16_t>(third(0)) | static_cast<std::uint32_t>(third(1)) << 16,
                                   static_cast<std::uint16_t>(third(2)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    QEL_TARGET_AVX512 void beginRow(std::int32_t y) {
        rowY = _mm512_set1_epi32(wrapAdd(yBase, wrapMul(256, y)));
        const auto uy = static_cast<std::uint32_t>(y);
        row3 = _mm512_set1_epi16(static_cast<short>(static_cast<std::uint32_t>(d3) * uy + e3));
        row2 = _mm512_set1_epi16(static_cast<short>(static_cast<std::uint32_t>(d2) * uy));
    }

    template <int Bpp>
    QEL_TARGET_AVX512 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                                std::uint8_t* pOut) const {
        avx512::Planes<Bpp> planes = avx512::loadPlanes<Bpp>(pIn);
        const __m512i M = _mm512_max_epu16(_mm512_max_epu16(planes.byte[0], planes.byte[1]), planes.byte[2]);
        const __m512i A = words ? wordsSum(x, M) : generalSum(x, M);
        const __m512i base = _mm512_srli_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), M), 1);
        // (b << 7) x A >> 16 is (b x A) >> 9
        for (int k = 0; k < Bpp; ++k)
            planes.byte[k] = _mm512_min_epu16(
                _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(planes.byte[k], 7), A), base),
                _mm512_set1_epi16(255));
        avx512::storePlanes<Bpp>(pOut, planes);
    }

    // |w1 + w2 + w3| of the 32 pixels from column x, M their brightest bytes.
    QEL_TARGET_AVX512 __m512i generalSum(std::int32_t x, __m512i M) const {
        const __m512i halves[2] = {_mm512_cvtepu16_epi32(_mm512_castsi512_si256(M)),
                                   _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(M, 1))};
        __m512i X[2], Y[2];
        for (int h = 0; h < 2; ++h) {
            const __m512i B = brightnessShift(halves[h]);
            X[h] = _mm512_add_epi32(columnCoordinates(xBase, wrapAdd(x, 16 * h)), B);
            Y[h] = _mm512_add_epi32(rowY, B);
        }
        return lookup.absoluteSum(X, Y);
    }

    QEL_TARGET_AVX512 __m512i wordsSum(std::int32_t x, __m512i M) const {
        const __m512i s = _mm512_srli_epi16(_mm512_mullo_epi16(M, _mm512_set1_epi16(200)), 8);
        const __m512i lane = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                              13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        const __m512i n = _mm512_add_epi16(_mm512_add_epi16(_mm512_set1_epi16(static_cast<short>(x - x0)), lane), s);
        const __m512i i1 = _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(n, _mm512_set1_epi16(static_cast<short>(d1))),
                             _mm512_set1_epi16(static_cast<short>(e1))),
            2);
        const __m512i i3 = _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(s, _mm512_set1_epi16(static_cast<short>(d3))), row3), 2);
        // X / 3 + Y = 256 q + 85 (rho - X0 % 3) + X0 / 3 + Y0 + 256 (y + s) with
        // n + X0 % 3 = 3 q + rho, so wave 2's index needs q and one of
        // three constants.
        const __m512i u = _mm512_add_epi16(n, _mm512_set1_epi16(static_cast<short>(remainder)));
        const __m512i q = avx512::divideBy3Words(u);
        const __m512i rho = _mm512_sub_epi16(u, _mm512_mullo_epi16(q, _mm512_set1_epi16(3)));
        const __m512i i2 = _mm512_srli_epi16(
            _mm512_add_epi16(
                _mm512_add_epi16(_mm512_mullo_epi16(_mm512_add_epi16(q, s), _mm512_set1_epi16(static_cast<short>(d2))),
                                 row2),
                _mm512_permutexvar_epi16(rho, thirds)),
            2);
        __m512i w1 = lookup.sine.words(i1);
        __m512i w2 = lookup.sine.words(i2);
        __m512i w3 = lookup.sine.words(i3);
        sinModsWords(w1, w2, w3, lookup.SM, Variation3Rules::kChainProducts);
        return _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(w1, w2), w3));
    }
};

// Variation 4, 32 pixels per step, one per 16-bit lane. Per pixel,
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
// What a row's steps handle: kPlain neither Sin Mods nor Y = 0 nor
// |X| >= 2^23, kSinMods also Sin Mods, kGeneral everything. Most rows of a
// frame take kUsual, kPlain or kSinMods as the frame's Sin Mods say.
enum RowKind { kPlain, kSinMods, kGeneral };

template <RowKind kUsual>
struct Variation4Kernel {
    using Rules = Variation4Rules;
    const PlasmaFrame& f;
    HalfWave sine, cosine;
    std::int32_t zoom;          // 8 ZX, wrapping
    std::int32_t step1, step2;  // 64 D1, 64 D2
    std::int32_t d3;
    std::int32_t phase1, phase2, phase3;  // less kSinRise
    std::int32_t SM;
    bool floatThirds;  // every X of the strip within -2^23 ... 2^23
    std::int32_t x0;
    alignas(64) std::int32_t cosColumn[kStripWidth + 32];
    alignas(64) std::int32_t xColumn[kStripWidth + 32];  // 256 x + 1

    QEL_TARGET_AVX512 explicit Variation4Kernel(const PlasmaFrame& frame)
        : f(frame), zoom(wrapMul(8, frame.waves.ZX)), step1(64 * frame.waves.D[0]), step2(64 * frame.waves.D[1]),
          d3(frame.waves.D[2]), phase1(wrapSub(frame.waves.phase[0], kSinRise)),
          phase2(wrapSub(frame.waves.phase[1], kSinRise)), phase3(wrapSub(frame.waves.phase[2], kSinRise)),
          SM(frame.waves.SM), floatThirds(false), x0(0), general(false) {
        sine.fill(frame.pSin, kSinRise);
        cosine.fill(frame.pCos, kCosRise);
    }

    QEL_TARGET_AVX512 void beginStrip(const StripWalk& strip) {
        const std::int32_t first = strip.x0, last = strip.x1;
        x0 = first;
        // |u| <= 2^21 and B <= 50944
        floatThirds = 256 * static_cast<std::int64_t>(last - 1) + 1 + (1 << 21) + 50944 < (1 << 23);
        const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i sixF = _mm512_set1_epi32(f.sixF);
        const __m512i colCentre = _mm512_set1_epi32(f.colCentre);
        const __m512i cosOffset = _mm512_set1_epi16(static_cast<std::int16_t>(-kCosRise));
        for (std::int32_t i = 0; i < last - first + 32; i += 32) {
            __m512i x[2], sixFx[2];
            for (int h = 0; h < 2; ++h) {
                x[h] = _mm512_add_epi32(_mm512_set1_epi32(first + i + 16 * h), lanes);
                sixFx[h] = _mm512_sub_epi32(_mm512_mullo_epi32(x[h], sixF), colCentre);
                _mm512_store_si512(xColumn + i + 16 * h,
                                   _mm512_add_epi32(_mm512_slli_epi32(x[h], 8), _mm512_set1_epi32(1)));
            }
            // c is the high word of 6F x - colCentre
            const __m512i cosC = cosine.words(_mm512_add_epi16(avx512::oddWords(sixFx[0], sixFx[1]), cosOffset));
            _mm512_store_si512(cosColumn + i, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(cosC)));
            _mm512_store_si512(cosColumn + i + 16, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(cosC, 1)));
        }
    }

    QEL_TARGET_AVX512 void beginRow(std::int32_t y) {
        row = rowValues(y);
        // Rows where Y can be 0 and very wide frames take the general path.
        general = row.zeroY || !floatThirds;
    }

    template <int Bpp>
    QEL_TARGET_AVX512 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                                std::uint8_t* pOut) const {
        const std::int32_t* pCos = cosColumn + (x - x0);
        const std::int32_t* pX = xColumn + (x - x0);
        if (general)
            step<Bpp, kGeneral>(row, pCos, pX, pIn, pOut);
        else
            step<Bpp, kUsual>(row, pCos, pX, pIn, pOut);
    }

    // A row's constants.
    struct RowValues {
        __m512i sinPart[4];
        __m512i rowTerm, rowY, zoom, step1, step2;
        __m512i q3, d3, phase1, phase2, offset;
        std::int32_t SM;
        bool zeroY;
    };

    QEL_TARGET_AVX512 RowValues rowValues(std::int32_t y) const {
        const Rules::Row row = Rules::beginRow(f, y);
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
                _mm512_set1_epi16(static_cast<std::int16_t>(-kSinRise)),
                SM,
                (belowZero & 255) == 0 && belowZero <= 50944};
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
        const HalfWave sine{{v.sinPart[0], v.sinPart[1], v.sinPart[2], v.sinPart[3]}};
        __m512i w1 = sine.words(_mm512_add_epi16(avx512::oddWords(p1[0], p1[1]), v.phase1));
        __m512i w2 = sine.words(_mm512_add_epi16(avx512::oddWords(p2[0], p2[1]), v.phase2));
        __m512i w3 = sine.words(_mm512_srli_epi16(_mm512_add_epi16(v.q3, _mm512_mullo_epi16(Bn, v.d3)), 2));
        if constexpr (kKind != kPlain) sinModsWords(w1, w2, w3, v.SM, Rules::kChainProducts);
        const __m512i A = _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(w1, w2), w3));
        const __m512i G = _mm512_slli_epi16(sine.magnitude(_mm512_add_epi16(A, v.offset)), 7);
        const __m512i base = _mm512_srli_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), M), 1);
        for (int k = 0; k < Bpp; ++k) c.byte[k] = _mm512_add_epi16(_mm512_mulhi_epu16(c.byte[k], G), base);
        avx512::storePlanes<Bpp>(pOut, c);
    }

    bool general;  // the current row takes kGeneral
    RowValues row;
};

// Variation 5, 32 pixels per register, one per 16-bit lane. With u = 256 h + l, X is
// 256 n + e for n = x + h and e = l + 1 (1 ... 256), so bits 10 to 18 of
// D1 X are bits 2 to 10 of D1 n + ((D1 e) >> 8), and X / 3 = 85 n + (n + e) / 3;
// likewise Y = 256 (y + h') + e'. Then X / 3 + Y = 16 S + Z for
// Z = 5 n + (n + e) / 3 + e' and S = 5 n + 16 (y + h'), and bits 10 to 18
// of D2 (X / 3 + Y) are bits 6 to 14 of D2 (S + (Z >> 4)) + ((D2 (Z & 15)) >> 4).
// Z stays below 2^16 while n stays below 12000, so the frames of
// variation5_words::draws take this path; the sine and cosine come from byte
// tables of half a period. Other frames take the AVX2 kernel.
template <bool Saturating>
struct Variation5Kernel {
    // 2 cos c, 2 sin c and x of a strip's columns.
    struct Columns {
        alignas(64) std::int16_t cos[kStripWidth];
        alignas(64) std::int16_t sin[kStripWidth];
        alignas(64) std::int16_t x[kStripWidth];
    };

    // The frame's constants as 16-bit lanes, and the row's.
    struct Words {
        HalfWave sine;
        __m512i F, twoF, zoomX, zoomY;  // zoomX = 2 ZX, zoomY = 2 ZY
        __m512i d1, d2, d3, d1High, d3High;  // dHigh = 256 D
        __m512i wave1;                       // 4 phase1, from where the sine table turns positive
        std::int32_t SM;
    };
    struct RowWords {
        __m512i sinR, cosR;  // 128 sin r and -128 cos r
        __m512i wave2, wave3;
    };

    QEL_TARGET_AVX512 static __m512i word(std::uint32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }

    const PlasmaFrame& f;
    HalfWave cosine;
    Words k;
    std::uint32_t wave2, wave3;  // the constant parts of the row's waves 2 and 3
    RowWords row;
    std::int32_t first;  // the strip's first column
    Columns columns;

    QEL_TARGET_AVX512 explicit Variation5Kernel(const PlasmaFrame& frame) : f(frame), first(0) {
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        const WaveFrame& w = frame.waves;
        k.sine.fill(frame.pSin, kSinRise);
        cosine.fill(frame.pCos, kCosRise);
        k.F = word(u(w.F));
        k.twoF = word(2u * u(w.F));
        k.zoomX = word(2u * u(w.ZX));
        k.zoomY = word(2u * u(w.ZY));
        k.d1 = word(u(w.D[0]));
        k.d2 = word(u(w.D[1]));
        k.d3 = word(u(w.D[2]));
        k.d1High = word(u(w.D[0]) << 8);
        k.d3High = word(u(w.D[2]) << 8);
        k.wave1 = word(4u * (u(w.phase[0]) - kSinRise));
        k.SM = w.SM;
        wave2 = 64u * (u(w.phase[1]) - kSinRise);
        wave3 = 4u * (u(w.phase[2]) - kSinRise);
    }

    // c = (6F x - colCentre) >>> 16 for the columns x0 ... x1 - 1, and on to a multiple of 32.
    QEL_TARGET_AVX512 void beginStrip(const StripWalk& strip) {
        const std::int32_t x0 = strip.x0, x1 = strip.x1;
        first = x0;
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
            const __m512i cosC = cosine.words(_mm512_sub_epi16(c, _mm512_set1_epi16(kCosRise)));
            const __m512i sinC = k.sine.words(_mm512_sub_epi16(c, _mm512_set1_epi16(kSinRise)));
            const std::int32_t i = x - x0;
            _mm512_store_si512(columns.cos + i, _mm512_add_epi16(cosC, cosC));
            _mm512_store_si512(columns.sin + i, _mm512_add_epi16(sinC, sinC));
            _mm512_store_si512(columns.x + i,
                               _mm512_add_epi16(_mm512_set1_epi16(static_cast<short>(x)), wordLanes));
        }
    }

    QEL_TARGET_AVX512 void beginRow(std::int32_t y) {
        const Variation5::Row r = Variation5::beginRow(f, y);
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        const std::uint32_t uy = u(y);
        row = {word(u(r.sinR) * 128u), word(u(-r.cosR) * 128u), word(16u * u(f.waves.D[1]) * uy + wave2),
               word(u(f.waves.D[2]) * uy + wave3)};
    }

    // The 32 P of the columns at pCos, pSin, pX, as the low bytes of words.
    QEL_TARGET_AVX512 __m512i thirds(const std::int16_t* pCos, const std::int16_t* pSin, const std::int16_t* pX) const {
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
        sinModsWords(w1, w2, w3, k.SM, Variation5::kChainProducts);
        // (2 w1 + 2 w2 + w3) / 3, truncated toward zero
        const __m512i sum = _mm512_add_epi16(_mm512_slli_epi16(_mm512_add_epi16(w1, w2), 1), w3);
        return _mm512_sub_epi16(_mm512_mulhi_epi16(sum, third), _mm512_srai_epi16(sum, 15));
    }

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

    template <int Bpp>
    QEL_TARGET_AVX512 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                                std::uint8_t* pOut) const {
        const std::int32_t i = x - first;
        const __m512i P = thirds(columns.cos + i, columns.sin + i, columns.x + i);
        _mm512_storeu_si512(pOut, addBytes(_mm512_loadu_si512(pIn), spread<Bpp, 0>(P)));
        const __m512i rest = spread<Bpp, 1>(P);
        if constexpr (Bpp == 4) {
            _mm512_storeu_si512(pOut + 64, addBytes(_mm512_loadu_si512(pIn + 64), rest));
        } else {
            const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + 64));
            const __m256i r = _mm512_castsi512_si256(rest);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 64),
                                Saturating ? _mm256_adds_epu8(in, r) : _mm256_add_epi8(in, r));
        }
    }
};

QEL_TARGET_AVX512 void variation4Rows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0,
                                      std::int32_t y1) {
    if ((f.waves.SM & 15) != 0)
        drawRows<Variation4Kernel<kSinMods>>(f, frame, y0, y1);
    else
        drawRows<Variation4Kernel<kPlain>>(f, frame, y0, y1);
}

QEL_TARGET_AVX512 void variation5Rows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0,
                                      std::int32_t y1) {
    if (f.saturating)
        drawRows<Variation5Kernel<true>>(f, frame, y0, y1);
    else
        drawRows<Variation5Kernel<false>>(f, frame, y0, y1);
}

}  // namespace

// Variations 1 and 2 have none.
template <int N>
PlasmaKernel plasmaKernelAvx512() {
    if constexpr (N == 3) return {drawRows<Variation3Kernel>, nullptr};
    if constexpr (N == 4) return {variation4Rows, nullptr};
    if constexpr (N == 5) return {variation5Rows, variation5_words::draws};
    return {nullptr, nullptr};
}

template PlasmaKernel plasmaKernelAvx512<1>();
template PlasmaKernel plasmaKernelAvx512<2>();
template PlasmaKernel plasmaKernelAvx512<3>();
template PlasmaKernel plasmaKernelAvx512<4>();
template PlasmaKernel plasmaKernelAvx512<5>();

QEL_AVX512_WARNINGS_END

#endif
