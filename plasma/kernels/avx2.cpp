// The plasma variations' kernels (AVX2), byte for byte the rules of
// plasma/variationN.h: variations 1 and 2 eight pixels at a time in 32-bit
// lanes, variations 3 to 5 32 at a time in 16-bit lanes where their waves
// are read from HalfWave.
#include "plasma/kernels/variation5_words.h"
#include "plasma/kernels/waves_avx2.h"
#include "plasma/variation1.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"

#if QEL_AVX_KERNELS

using namespace plasma_avx2;

namespace {

// The waves of the variations whose X depends on the column alone and Y on
// the row alone: wave 1 is looked up once per column of a strip and wave 3
// once per row. Wave 2 reads (X / 3 + Y) x D2: as X + 768 = 256 (x + 3) + X0
// and (X + 768) / 3 = X / 3 + 256 while nothing wraps, wave 2 at (x, y + 1) is
// wave 2 at (x + 3, y), so it is looked up once along x + 3y for the strip.
// Where the coordinates of a strip could wrap or be 0, wave 2 is looked up
// per pixel instead, its product split into a column and a row term:
// (X / 3 + Y) x D2 = (X / 3) x D2 + Y x D2 modulo 2^32.
struct SeparableWaves {
    VectorLookup lookup;
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0)
    std::int32_t x0, y0;        // the strip's first column and row
    bool alongDiagonal;         // wave 2 from wave2[x - x0 + 3 (y - y0)]
    std::int32_t rowOffset;     // 3 (y - y0) of the current row
    __m256i w3, rowTerm;        // of the current row
    alignas(32) std::int32_t wave1[kStripWidth + 8];
    alignas(32) std::int32_t columnTerm[kStripWidth + 8];
    alignas(32) std::int32_t wave2[kStripWidth + 3 * kStripRows + 8];

    // Variations 1 and 2 honour no chain products.
    QEL_TARGET_AVX2 explicit SeparableWaves(const PlasmaFrame& f)
        : lookup(f, false), xBase(wrapAdd(f.waves.OX, 1)), yBase(wrapAdd(f.waves.OY, 1)), x0(0), y0(0),
          alongDiagonal(false), rowOffset(0) {}

    QEL_TARGET_AVX2 void beginStrip(const StripWalk& strip) {
        const std::int32_t first = strip.x0, last = strip.x1, top = strip.top, bottom = strip.bottom;
        x0 = first;
        y0 = top;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i d2 = _mm256_set1_epi32(static_cast<std::int32_t>(lookup.d2));
        for (std::int32_t x = first; x < last; x += 8) {
            __m256i X = columnCoordinates(xBase, x);
            X = _mm256_sub_epi32(X, _mm256_cmpeq_epi32(X, zero));
            __m256i w1 = avx2::gather(lookup.pSin, VectorLookup::index(lookup.d1, X, lookup.phase1));
            if (lookup.SM & 1) w1 = avx2::productShift8(w1, w1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave1 + (x - first)), w1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(columnTerm + (x - first)),
                                _mm256_mullo_epi32(avx2::divideBy3(X), d2));
        }
        // Every X = xBase + 256 k and Y of the strip positive and unwrapped.
        const std::int64_t lastK = static_cast<std::int64_t>(last) + 8 + 3 * static_cast<std::int64_t>(bottom - 1);
        alongDiagonal = xBase >= 1 && yBase >= 1 && xBase + 256 * lastK <= INT32_MAX &&
                        yBase + 256 * static_cast<std::int64_t>(bottom) <= INT32_MAX;
        if (!alongDiagonal) return;
        const std::int32_t firstK = first + 3 * top;
        const __m256i Y0 = _mm256_set1_epi32(yBase);
        for (std::int32_t k = firstK; k < lastK; k += 8) {
            const __m256i X = columnCoordinates(xBase, k);
            __m256i w2 = avx2::gather(
                lookup.pSin, VectorLookup::index(lookup.d2, _mm256_add_epi32(avx2::divideBy3(X), Y0), lookup.phase2));
            if (lookup.SM & 2) w2 = avx2::productShift8(w2, w2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave2 + (k - firstK)), w2);
        }
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        std::int32_t Y = wrapAdd(yBase, wrapMul(256, y));
        if (Y == 0) Y = 1;
        const auto uy = static_cast<std::uint32_t>(Y);
        std::int32_t wave3 =
            lookup.pSin[(((lookup.d3 * uy) >> 10) + lookup.phase3) & 0x1FFu];
        if (lookup.SM & 4) wave3 = (wave3 * wave3) >> 8;
        w3 = _mm256_set1_epi32(wave3);
        rowTerm = _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(Y) * lookup.d2));
        rowOffset = 3 * (y - y0);
    }

    // Waves 1, 2 and 3 of the eight pixels from column x, after the squares
    // (these variations have no chain products).
    QEL_TARGET_AVX2 VectorWaves at(std::int32_t x) const {
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wave1 + (x - x0)));
        if (alongDiagonal)
            return {w1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wave2 + (x - x0) + rowOffset)), w3};
        const __m256i sum = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnTerm + (x - x0))), rowTerm);
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_srli_epi32(sum, 10), _mm256_set1_epi32(lookup.phase2)),
            _mm256_set1_epi32(511));
        __m256i w2 = avx2::gather(lookup.pSin, index);
        if (lookup.SM & 2) w2 = avx2::productShift8(w2, w2);
        return {w1, w2, w3};
    }
};

// Variation 1: the weighted sum added to every byte, wrapping or saturating.
struct Variation1Kernel : SeparableWaves {
    bool saturating;
    QEL_TARGET_AVX2 explicit Variation1Kernel(const PlasmaFrame& f) : SeparableWaves(f), saturating(f.saturating) {}

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const VectorWaves w = at(x);
        const __m256i V = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
        if (!saturating) return _mm256_add_epi8(in, avx2::bytesOf(V));
        // b + V as 16 bits, taken unsigned: below 255 it stays, else 255.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i limit = _mm256_set1_epi16(255);
        const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(in, zero), avx2::wordsLo(V));
        const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(in, zero), avx2::wordsHi(V));
        return _mm256_packus_epi16(_mm256_min_epu16(lo, limit), _mm256_min_epu16(hi, limit));
    }
};

// Variation 2: every byte scaled by the magnitude of the wave sum.
struct Variation2Kernel : SeparableWaves {
    using SeparableWaves::SeparableWaves;

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        return scaleBytes(in, absoluteSum(at(x)), _mm256_setzero_si256());
    }
};

// Variation 3, 32 pixels a step on byte planes. Where no coordinate of a strip
// wraps or is 0, the waves take the words path of the AVX-512 kernel (see its
// wordsSum), with the indexes formed 32 times larger, in the words' top nine
// bits, for HalfWave; elsewhere each eight pixels are drawn in 32-bit lanes.
struct Variation3Kernel {
    VectorLookup lookup;
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0) before the brightness
    __m256i rowY;
    HalfWave sine;
    bool words;
    std::int32_t x0;
    std::int32_t remainder;   // X0 % 3 of the strip
    std::uint32_t e2, e3;     // the constant parts of waves 2 and 3, >> 8, from kSinRise
    // In words, 32 times:
    __m256i d1, d2, d3;
    __m256i c1;          // wave 1's constant part for n + X0 % 3, plus 1
    __m256i d2x85;       // 85 D2, once
    __m256i thirdLow;    // the low byte of wave 2's constant part, once
    __m256i row2, row3;  // the row's parts of waves 2 and 3, plus 1

    QEL_TARGET_AVX2 explicit Variation3Kernel(const PlasmaFrame& f)
        : lookup(f, Variation3Rules::kChainProducts), xBase(wrapAdd(f.waves.OX, 1)), yBase(wrapAdd(f.waves.OY, 1)),
          rowY(_mm256_setzero_si256()), words(false), x0(0), remainder(0), e2(0), e3(0), d1(rowY), d2(rowY),
          d3(rowY), c1(rowY), d2x85(rowY), thirdLow(rowY), row2(rowY), row3(rowY) {
        sine.fill(f.pSin, kSinRise);
    }

    QEL_TARGET_AVX2 void beginStrip(const StripWalk& strip) {
        const std::int64_t lastX = static_cast<std::int64_t>(xBase) + 256 * (static_cast<std::int64_t>(strip.x1) + 232);
        const std::int64_t lastY = static_cast<std::int64_t>(yBase) + 256 * (static_cast<std::int64_t>(strip.bottom) + 200);
        words = xBase >= 1 && yBase >= 1 && lastX <= INT32_MAX && lastY <= INT32_MAX && lookup.d1 <= 255 &&
                lookup.d2 <= 255 && lookup.d3 <= 255;
        if (!words) return;
        x0 = strip.x0;
        const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
        const std::int32_t X0 = xBase + 256 * x0;
        remainder = X0 % 3;
        const std::uint32_t start = 4u * kSinRise;
        // Wave 1 from u = n + X0 % 3 rather than n.
        const std::uint32_t e1 =
            ((lookup.d1 * u(X0) + 1024u * lookup.phase1) >> 8) - start - u(remainder) * lookup.d1;
        e3 = ((lookup.d3 * u(yBase) + 1024u * lookup.phase3) >> 8) - start;
        // Wave 2's constant part (85 D2 (rho - X0 % 3) + e) >> 8 is e2 plus
        // (85 D2 rho + the low byte of e) >> 8.
        const std::uint32_t e = lookup.d2 * u(X0 / 3 + static_cast<std::int64_t>(yBase)) + 1024u * lookup.phase2 -
                                85u * lookup.d2 * u(remainder);
        e2 = (e >> 8) - start;
        d1 = avx2::words(32u * lookup.d1);
        d2 = avx2::words(32u * lookup.d2);
        d3 = avx2::words(32u * lookup.d3);
        c1 = avx2::words(32u * e1 + 1u);
        d2x85 = avx2::words(85u * lookup.d2);
        thirdLow = avx2::words(e & 0xFF);
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        rowY = _mm256_set1_epi32(wrapAdd(yBase, wrapMul(256, y)));
        const auto uy = static_cast<std::uint32_t>(y);
        row2 = avx2::words(32u * (lookup.d2 * uy + e2) + 1u);
        row3 = avx2::words(32u * (lookup.d3 * uy + e3) + 1u);
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                              std::uint8_t* pOut) const {
        if (!words) {
            for (int g = 0; g < 4; ++g)
                avx2::storePixels<Bpp>(pOut + 8 * Bpp * g,
                                       pixels<Bpp>(x + 8 * g, avx2::loadPixels<Bpp>(pIn + 8 * Bpp * g)));
            return;
        }
        avx2::Planes<Bpp> planes = avx2::loadPlanes<Bpp>(pIn);
        __m256i M[2], A[2];
        for (int h = 0; h < 2; ++h)
            M[h] = _mm256_max_epu16(_mm256_max_epu16(planes.byte[0][h], planes.byte[1][h]), planes.byte[2][h]);
        if ((lookup.SM & 15) != 0)
            wordsSum<true>(x, M, A);
        else
            wordsSum<false>(x, M, A);
        for (int h = 0; h < 2; ++h) {
            const __m256i base = _mm256_srli_epi16(_mm256_xor_si256(M[h], avx2::words(255)), 1);
            // (2 b) x (A << 6) >> 16 is (b x A) >> 9; the store holds it at 255.
            const __m256i scale = _mm256_slli_epi16(A[h], 6);
            for (int k = 0; k < Bpp; ++k)
                planes.byte[k][h] = _mm256_add_epi16(
                    _mm256_mulhi_epu16(_mm256_add_epi16(planes.byte[k][h], planes.byte[k][h]), scale), base);
        }
        avx2::storePlanes<Bpp>(pOut, planes);
    }

    // |w1 + w2 + w3| of the 32 pixels from column x, M their brightest bytes.
    template <bool kSinMods>
    QEL_TARGET_AVX2 void wordsSum(std::int32_t x, const __m256i M[2], __m256i A[2]) const {
        __m256i index[2][3];
        for (int h = 0; h < 2; ++h) {
            const __m256i s = _mm256_mulhi_epu16(M[h], avx2::words(51200));
            // u = n + X0 % 3 = 3 q + rho
            const __m256i un = _mm256_add_epi16(avx2::planeColumns(h, x - x0 + remainder), s);
            const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(un, avx2::words(0xAAAB)), 1);
            const __m256i rho = _mm256_sub_epi16(un, _mm256_add_epi16(_mm256_add_epi16(q, q), q));
            const __m256i third = _mm256_and_si256(
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(rho, d2x85), thirdLow), 3), avx2::words(0xFFE0));
            index[h][0] = _mm256_add_epi16(_mm256_mullo_epi16(un, d1), c1);
            index[h][1] =
                _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_add_epi16(q, s), d2), row2), third);
            index[h][2] = _mm256_add_epi16(_mm256_mullo_epi16(s, d3), row3);
        }
        __m256i w[2][3];
        sine.words(index[0], index[1], w[0], w[1]);
        for (int h = 0; h < 2; ++h) {
            if constexpr (kSinMods) sinModsWords(w[h][0], w[h][1], w[h][2], lookup.SM, Variation3Rules::kChainProducts);
            A[h] = _mm256_abs_epi16(_mm256_add_epi16(_mm256_add_epi16(w[h][0], w[h][1]), w[h][2]));
        }
    }

    // The eight pixels from column x in 32-bit lanes.
    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i M = avx2::maxOfThree(in);
        const __m256i B = brightnessShift(M);
        const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(xBase, x), B), _mm256_add_epi32(rowY, B));
        const __m256i base = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), M), 1);
        return scaleBytes(in, absoluteSum(w), base);
    }
};

// Variation 4, 32 pixels a step: the AVX-512 kernel's arithmetic (X and
// X / 3 + Y in 32-bit lanes, the waves in 16-bit lanes, see its comment) with
// the products taken by 8192 D instead of 64 D, so that their high words hold
// the index in their top nine bits, as HalfWave reads it. The even and odd
// 32-bit lanes of a pair of registers make one register of words
// (kPairColumns), in the order of the byte planes.
struct Variation4Kernel {
    using Rules = Variation4Rules;
    // Lane k of the first register of a pair gives word 2 k, of the second word 2 k + 1.
    alignas(32) static constexpr std::int32_t kPairColumns[2][8] = {{0, 2, 8, 10, 4, 6, 12, 14},
                                                                    {1, 3, 9, 11, 5, 7, 13, 15}};
    QEL_TARGET_AVX2 static __m256i highWords(__m256i even, __m256i odd) {
        return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
    }

    const PlasmaFrame& f;
    HalfWave sine;
    std::int32_t zoom;          // 8 ZX, wrapping
    std::int32_t step1, step2;  // 8192 D1, 8192 D2
    std::int32_t d3;
    std::int32_t phase1, phase2, phase3;  // less kSinRise
    std::int32_t SM;
    bool floatThirds;  // every X of the strip within -2^23 ... 2^23
    std::int32_t x0;
    // The strip's columns in the order of kPairColumns: per block of 32, the
    // pairs of pixels 0-15 and 16-31.
    alignas(32) std::int32_t cosColumn[kStripWidth];
    alignas(32) std::int32_t xColumn[kStripWidth];  // 256 x + 1

    QEL_TARGET_AVX2 explicit Variation4Kernel(const PlasmaFrame& frame)
        : f(frame), zoom(wrapMul(8, frame.waves.ZX)), step1(wrapMul(8192, frame.waves.D[0])),
          step2(wrapMul(8192, frame.waves.D[1])), d3(frame.waves.D[2]), phase1(wrapSub(frame.waves.phase[0], kSinRise)),
          phase2(wrapSub(frame.waves.phase[1], kSinRise)), phase3(wrapSub(frame.waves.phase[2], kSinRise)),
          SM(frame.waves.SM), floatThirds(false), x0(0), kind(kPlain) {
        sine.fill(frame.pSin, kSinRise);
    }

    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        // |u| <= 2^21 and B <= 50944
        floatThirds = 256 * (static_cast<std::int64_t>(strip.x1) + 31) + 1 + (1 << 21) + 50944 < (1 << 23);
        for (std::int32_t i = 0; i < strip.x1 - strip.x0; i += 32)
            for (int h = 0; h < 2; ++h)
                for (int e = 0; e < 2; ++e)
                    for (int k = 0; k < 8; ++k) {
                        const std::int32_t x = strip.x0 + i + 16 * h + kPairColumns[e][k];
                        const std::int32_t at = i + 16 * h + 8 * e + k;
                        cosColumn[at] = f.pCos[Rules::columnIndex(f, wrapMul(f.sixF, x))];
                        xColumn[at] = wrapAdd(wrapMul(256, x), 1);
                    }
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        row = rowValues(y);
        // Rows where Y can be 0 and very wide frames take the general path.
        kind = row.zeroY || !floatThirds ? kGeneral : (SM & 15) != 0 ? kSinMods : kPlain;
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                              std::uint8_t* pOut) const {
        if (kind == kPlain)
            step<Bpp, kPlain>(x - x0, pIn, pOut);
        else if (kind == kSinMods)
            step<Bpp, kSinMods>(x - x0, pIn, pOut);
        else
            step<Bpp, kGeneral>(x - x0, pIn, pOut);
    }

    // What a row's steps handle: kPlain neither Sin Mods nor Y = 0 nor
    // |X| >= 2^23, kSinMods also Sin Mods, kGeneral everything.
    enum RowKind { kPlain, kSinMods, kGeneral };

    // A row's constants.
    struct RowValues {
        __m256i rowTerm, rowY, zoom, step1, step2;
        __m256i q3, d3;            // in words, 32 times, q3 plus 1
        __m256i phase1, phase2;    // in the top nine bits of words
        bool zeroY;
    };

    QEL_TARGET_AVX2 RowValues rowValues(std::int32_t y) const {
        const Rules::Row r = Rules::beginRow(f, y);
        // Y = Yrow + 256 Bn is 0 for some Bn (0 ... 199) only in rows near a wrapped OY.
        const std::uint32_t belowZero = 0u - static_cast<std::uint32_t>(r.Y);
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        return {_mm256_set1_epi32(r.rowTerm),
                _mm256_set1_epi32(r.Y),
                _mm256_set1_epi32(zoom),
                _mm256_set1_epi32(step1),
                _mm256_set1_epi32(step2),
                avx2::words(32u * (((u(d3) * u(r.Y)) >> 8) + 4u * u(phase3)) + 1u),
                avx2::words(32u * u(d3)),
                avx2::words(u(phase1) << 7),
                avx2::words(u(phase2) << 7),
                (belowZero & 255) == 0 && belowZero <= 50944};
    }

    // The 32 pixels at column i of the strip.
    template <int Bpp, RowKind kKind>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void step(std::int32_t i, const std::uint8_t* pIn,
                                                             std::uint8_t* pOut) const {
        const RowValues& v = row;
        avx2::Planes<Bpp> c = avx2::loadPlanes<Bpp>(pIn);
        __m256i M[2], index[2][3];
        for (int h = 0; h < 2; ++h) {
            M[h] = _mm256_max_epu16(_mm256_max_epu16(c.byte[0][h], c.byte[1][h]), c.byte[2][h]);
            const __m256i Bn = _mm256_mulhi_epu16(M[h], avx2::words(51200));
            // 256 Bn in the 32-bit lanes of the pair
            const __m256i B16 = _mm256_slli_epi16(Bn, 8);
            const __m256i B[2] = {_mm256_and_si256(B16, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(B16, 16)};
            __m256i p1[2], p2[2];
            for (int e = 0; e < 2; ++e) {
                const std::int32_t at = i + 16 * h + 8 * e;
                const __m256i cosC = _mm256_load_si256(reinterpret_cast<const __m256i*>(cosColumn + at));
                const __m256i scaled = _mm256_srai_epi32(_mm256_mullo_epi32(cosC, v.rowTerm), 8);
                const __m256i u = _mm256_srai_epi32(_mm256_mullo_epi32(scaled, v.zoom), 10);
                const __m256i X = _mm256_add_epi32(
                    _mm256_add_epi32(u, _mm256_load_si256(reinterpret_cast<const __m256i*>(xColumn + at))), B[e]);
                const __m256i Y = _mm256_add_epi32(v.rowY, B[e]);
                __m256i third;
                if constexpr (kKind != kGeneral)
                    third = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(X), _mm256_set1_ps(1.0f / 3.0f)));
                else
                    third = avx2::divideBy3(X);
                __m256i S = _mm256_add_epi32(third, Y);
                if (kKind == kGeneral && v.zeroY)  // Y read as 1
                    S = _mm256_sub_epi32(S, _mm256_cmpeq_epi32(Y, _mm256_setzero_si256()));
                p1[e] = _mm256_mullo_epi32(X, v.step1);
                p2[e] = _mm256_mullo_epi32(S, v.step2);
            }
            // The phase added below the index's bit 0, then a 1 so that no word is 0.
            index[h][0] = _mm256_or_si256(_mm256_add_epi16(highWords(p1[0], p1[1]), v.phase1), avx2::words(1));
            index[h][1] = _mm256_or_si256(_mm256_add_epi16(highWords(p2[0], p2[1]), v.phase2), avx2::words(1));
            index[h][2] = _mm256_add_epi16(v.q3, _mm256_mullo_epi16(Bn, v.d3));
        }
        __m256i w[2][3];
        sine.words(index[0], index[1], w[0], w[1]);
        // |sin[A]| is the magnitude at (A - kSinRise) & 255.
        __m256i magnitude[2];
        for (int h = 0; h < 2; ++h) {
            if constexpr (kKind != kPlain) sinModsWords(w[h][0], w[h][1], w[h][2], SM, Rules::kChainProducts);
            const __m256i A = _mm256_abs_epi16(_mm256_add_epi16(_mm256_add_epi16(w[h][0], w[h][1]), w[h][2]));
            magnitude[h] = _mm256_and_si256(_mm256_add_epi16(A, avx2::words(256 - kSinRise)), avx2::words(0xFF));
        }
        __m256i G[1] = {_mm256_packus_epi16(magnitude[0], magnitude[1])};
        sine.bytes(G);
        const __m256i zero = _mm256_setzero_si256();
        for (int h = 0; h < 2; ++h) {
            const __m256i scale =
                _mm256_slli_epi16(h == 0 ? _mm256_unpacklo_epi8(G[0], zero) : _mm256_unpackhi_epi8(G[0], zero), 7);
            const __m256i base = _mm256_srli_epi16(_mm256_xor_si256(M[h], avx2::words(255)), 1);
            // b x (G << 7) >> 16 is (b x G) >> 9
            for (int k = 0; k < Bpp; ++k) c.byte[k][h] = _mm256_add_epi16(_mm256_mulhi_epu16(c.byte[k][h], scale), base);
        }
        avx2::storePlanes<Bpp>(pOut, c);
    }

    RowKind kind;
    RowValues row;
};

// Variation 5: the sine and cosine warp of both coordinates, kept per column of a strip.
struct Variation5Kernel {
    using Rules = Variation5;
    const PlasmaFrame& f;
    VectorLookup lookup;
    std::int32_t zoomX, zoomY;  // 8 ZX and 8 ZY, wrapping
    std::int32_t x0;
    __m256i sinR, cosR, rowY;
    alignas(32) std::int32_t cosColumn[kStripWidth + 8];
    alignas(32) std::int32_t sinColumn[kStripWidth + 8];
    QEL_TARGET_AVX2 explicit Variation5Kernel(const PlasmaFrame& frame)
        : f(frame), lookup(frame, Rules::kChainProducts), zoomX(wrapMul(8, frame.waves.ZX)),
          zoomY(wrapMul(8, frame.waves.ZY)), x0(0), sinR(_mm256_setzero_si256()), cosR(_mm256_setzero_si256()),
          rowY(_mm256_setzero_si256()) {}
    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        for (std::int32_t x = strip.x0; x < strip.x1 + 8; ++x) {
            const std::int32_t c = Rules::tableIndex(wrapSub(wrapMul(f.sixF, x), f.colCentre));
            cosColumn[x - strip.x0] = f.pCos[c];
            sinColumn[x - strip.x0] = f.pSin[c];
        }
    }
    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        const Rules::Row row = Rules::beginRow(f, y);
        sinR = _mm256_set1_epi32(row.sinR);
        cosR = _mm256_set1_epi32(row.cosR);
        rowY = _mm256_set1_epi32(row.Y);
    }
    QEL_TARGET_AVX2 __m256i warp(__m256i product, std::int32_t zoom) const {
        const __m256i inner = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(f.waves.F)),
                             _mm256_set1_epi32(wrapMul(256, f.waves.F))),
            8);
        return _mm256_srai_epi32(_mm256_mullo_epi32(inner, _mm256_set1_epi32(zoom)), 10);
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
        const __m256i sinC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sinColumn + (x - x0)));
        const __m256i u = warp(_mm256_mullo_epi32(sinR, cosC), zoomX);
        const __m256i v = warp(_mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(sinC, cosR)), zoomY);
        const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(1, x), u), _mm256_add_epi32(rowY, v));
        const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
        const __m256i P = avx2::bytesOf(avx2::divideBy3(sum));
        return f.saturating ? _mm256_adds_epu8(in, P) : _mm256_add_epi8(in, P);
    }
};

// Variation 5, 32 pixels a step: the AVX-512 kernel's words path (see its
// comment) with the indexes in the words' top nine bits, for frames that
// kernel draws; P is added to the bytes of each group of eight pixels.
template <bool Saturating>
struct Variation5WordsKernel {
    using Rules = Variation5;
    // 2 cos c, 2 sin c and x of a strip's columns, per block of 32 in the
    // order of kPlaneColumns.
    struct Columns {
        alignas(32) std::int16_t cos[kStripWidth];
        alignas(32) std::int16_t sin[kStripWidth];
        alignas(32) std::int16_t x[kStripWidth];
    };

    // The frame's constants in words, and the row's.
    struct Words {
        __m256i F, twoF, zoomX, zoomY;  // zoomX = 2 ZX, zoomY = 2 ZY
        __m256i d1, d2, d3;
        __m256i d1x32, d3x32, d2x2;
        __m256i wave1;  // 128 phase1 + 1, from where the sine turns positive
        std::int32_t SM;
    };
    struct RowWords {
        __m256i sinR, cosR;  // 128 sin r and -128 cos r
        __m256i wave2, wave3;
    };

    const PlasmaFrame& f;
    HalfWave sine, cosine;
    Words k;
    std::uint32_t wave2, wave3;  // the constant parts of the row's waves 2 and 3
    RowWords row;
    std::int32_t first;  // the strip's first column
    Columns columns;

    QEL_TARGET_AVX2 explicit Variation5WordsKernel(const PlasmaFrame& frame) : f(frame), first(0) {
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        const WaveFrame& w = frame.waves;
        sine.fill(frame.pSin, kSinRise);
        cosine.fill(frame.pCos, kCosRise);
        k.F = avx2::words(u(w.F));
        k.twoF = avx2::words(2u * u(w.F));
        k.zoomX = avx2::words(2u * u(w.ZX));
        k.zoomY = avx2::words(2u * u(w.ZY));
        k.d1 = avx2::words(u(w.D[0]));
        k.d2 = avx2::words(u(w.D[1]));
        k.d3 = avx2::words(u(w.D[2]));
        k.d1x32 = avx2::words(32u * u(w.D[0]));
        k.d3x32 = avx2::words(32u * u(w.D[2]));
        k.d2x2 = avx2::words(2u * u(w.D[1]));
        k.wave1 = avx2::words(128u * (u(w.phase[0]) - kSinRise) + 1u);
        k.SM = w.SM;
        wave2 = 64u * (u(w.phase[1]) - kSinRise);
        wave3 = 4u * (u(w.phase[2]) - kSinRise);
        row = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    }

    // c = (6F x - colCentre) >>> 16 for the columns x0 ... x1 - 1, and on to a multiple of 32.
    QEL_TARGET_AVX2 void beginStrip(const StripWalk& strip) {
        first = strip.x0;
        const __m256i sixF = _mm256_set1_epi32(f.sixF);
        const __m256i centre = _mm256_set1_epi32(f.colCentre);
        for (std::int32_t x = strip.x0; x < strip.x1; x += 32) {
            __m256i column[2], cosIndex[2][1], sinIndex[2][1];
            for (int h = 0; h < 2; ++h) {
                column[h] = avx2::planeColumns(h, x);
                // The high words of 6F x - colCentre, x widened in two halves.
                __m256i c[2];
                for (int q = 0; q < 2; ++q) {
                    const __m256i wide = _mm256_cvtepu16_epi32(q == 0 ? _mm256_castsi256_si128(column[h])
                                                                      : _mm256_extracti128_si256(column[h], 1));
                    c[q] = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(sixF, wide), centre), 16);
                }
                // Back to words in the same order, then to the top nine bits.
                const __m256i c16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(c[0], c[1]), 0xD8);
                cosIndex[h][0] = _mm256_or_si256(_mm256_slli_epi16(_mm256_sub_epi16(c16, avx2::words(kCosRise)), 7),
                                                 avx2::words(1));
                sinIndex[h][0] = _mm256_or_si256(_mm256_slli_epi16(_mm256_sub_epi16(c16, avx2::words(kSinRise)), 7),
                                                 avx2::words(1));
            }
            __m256i cosC[2][1], sinC[2][1];
            cosine.words(cosIndex[0], cosIndex[1], cosC[0], cosC[1]);
            sine.words(sinIndex[0], sinIndex[1], sinC[0], sinC[1]);
            const std::int32_t i = x - strip.x0;
            for (int h = 0; h < 2; ++h) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(columns.x + i + 16 * h), column[h]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(columns.cos + i + 16 * h),
                                   _mm256_add_epi16(cosC[h][0], cosC[h][0]));
                _mm256_store_si256(reinterpret_cast<__m256i*>(columns.sin + i + 16 * h),
                                   _mm256_add_epi16(sinC[h][0], sinC[h][0]));
            }
        }
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        const Rules::Row r = Rules::beginRow(f, y);
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        const std::uint32_t uy = u(y);
        row = {avx2::words(u(r.sinR) * 128u), avx2::words(u(-r.cosR) * 128u),
               avx2::words(2u * (16u * u(f.waves.D[1]) * uy + wave2) + 1u),
               avx2::words(32u * (u(f.waves.D[2]) * uy + wave3) + 1u)};
    }

    // The 32 P at column i of the strip, pixels 0-15 in P[0], 16-31 in P[1].
    QEL_TARGET_AVX2 __attribute__((always_inline)) void thirds(std::int32_t i, __m256i P[2]) const {
        const __m256i one = avx2::words(1);
        const __m256i third = avx2::words(21846);
        __m256i index[2][3];
        for (int h = 0; h < 2; ++h) {
            const std::int32_t at = i + 16 * h;
            // u = 256 uh + ul1 - 1 and v = 256 vh + vl1 - 1
            const __m256i pU =
                _mm256_mulhi_epi16(row.sinR, _mm256_load_si256(reinterpret_cast<const __m256i*>(columns.cos + at)));
            const __m256i innerU = _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(pU, 7), k.twoF), k.F);
            const __m256i uh = _mm256_mulhi_epu16(innerU, k.zoomX);
            const __m256i ul1 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(innerU, k.zoomX), 8), one);
            const __m256i pV =
                _mm256_mulhi_epi16(row.cosR, _mm256_load_si256(reinterpret_cast<const __m256i*>(columns.sin + at)));
            const __m256i innerV = _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(pV, 7), k.twoF), k.F);
            const __m256i vh = _mm256_mulhi_epu16(innerV, k.zoomY);
            const __m256i vl1 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(innerV, k.zoomY), 8), one);

            const __m256i n = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(columns.x + at)), uh);
            // 32 (D n + ((D e) >> 8)) + 128 phase, each term a multiple of 32
            const __m256i low5 = avx2::words(0xFFE0);
            index[h][0] = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(n, k.d1x32),
                                 _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(ul1, k.d1), 3), low5)),
                k.wave1);
            index[h][2] = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(vh, k.d3x32),
                                 _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(vl1, k.d3), 3), low5)),
                row.wave3);
            const __m256i fiveN = _mm256_add_epi16(_mm256_slli_epi16(n, 2), n);
            // (n + ul1) / 3 = ((n + ul1) x 21846) >> 16 below 32768
            const __m256i Z = _mm256_add_epi16(
                _mm256_add_epi16(fiveN, _mm256_mulhi_epu16(_mm256_add_epi16(n, ul1), third)), vl1);
            const __m256i S =
                _mm256_add_epi16(_mm256_add_epi16(fiveN, _mm256_slli_epi16(vh, 4)), _mm256_srli_epi16(Z, 4));
            const __m256i fraction = _mm256_mulhi_epu16(_mm256_slli_epi16(Z, 12), k.d2);
            // 2 (D2 S + ((D2 (Z & 15)) >> 4)) + 128 phase2 + 1
            index[h][1] = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(S, k.d2x2), _mm256_add_epi16(fraction, fraction)), row.wave2);
        }
        __m256i w[2][3];
        sine.words(index[0], index[1], w[0], w[1]);
        for (int h = 0; h < 2; ++h) {
            sinModsWords(w[h][0], w[h][1], w[h][2], k.SM, Rules::kChainProducts);
            // (2 w1 + 2 w2 + w3) / 3, truncated toward zero
            const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(w[h][0], w[h][1]), 1), w[h][2]);
            P[h] = _mm256_sub_epi16(_mm256_mulhi_epi16(sum, third), _mm256_srai_epi16(sum, 15));
        }
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                              std::uint8_t* pOut) const {
        __m256i P[2];
        thirds(x - first, P);
        // P's low bytes: pixels 0-3, 8-11, 16-19, 24-27 in the low lane, the
        // others in the high one, so group g of eight pixels finds its four
        // pairs at bytes 4 g ... 4 g + 3 of each lane.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_and_si256(P[0], avx2::words(0xFF)), _mm256_and_si256(P[1], avx2::words(0xFF)));
        for (int g = 0; g < 4; ++g) {
            const char b = static_cast<char>(4 * g);
            const __m256i spread = _mm256_shuffle_epi8(
                bytes, _mm256_setr_epi8(b, b, b, b, b + 1, b + 1, b + 1, b + 1, b + 2, b + 2, b + 2, b + 2, b + 3,
                                        b + 3, b + 3, b + 3, b, b, b, b, b + 1, b + 1, b + 1, b + 1, b + 2, b + 2,
                                        b + 2, b + 2, b + 3, b + 3, b + 3, b + 3));
            const __m256i in = avx2::loadPixels<Bpp>(pIn + 8 * Bpp * g);
            avx2::storePixels<Bpp>(pOut + 8 * Bpp * g,
                                   Saturating ? _mm256_adds_epu8(in, spread) : _mm256_add_epi8(in, spread));
        }
    }
};

// The words kernel where it draws the frame, the 32-bit lanes elsewhere.
QEL_TARGET_AVX2 void variation5Rows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0,
                                    std::int32_t y1) {
    if (!variation5_words::draws(f, frame))
        drawRows<Variation5Kernel>(f, frame, y0, y1);
    else if (f.saturating)
        drawBlockRows<Variation5WordsKernel<true>>(f, frame, y0, y1);
    else
        drawBlockRows<Variation5WordsKernel<false>>(f, frame, y0, y1);
}

}  // namespace

template <int N>
PlasmaKernel plasmaKernelAvx2() {
    if constexpr (N == 1) return {drawRows<Variation1Kernel>, nullptr};
    if constexpr (N == 2) return {drawRows<Variation2Kernel>, nullptr};
    if constexpr (N == 3) return {drawBlockRows<Variation3Kernel>, nullptr};
    if constexpr (N == 4) return {drawBlockRows<Variation4Kernel>, nullptr};
    if constexpr (N == 5) return {variation5Rows, nullptr};
    return {nullptr, nullptr};
}

template PlasmaKernel plasmaKernelAvx2<1>();
template PlasmaKernel plasmaKernelAvx2<2>();
template PlasmaKernel plasmaKernelAvx2<3>();
template PlasmaKernel plasmaKernelAvx2<4>();
template PlasmaKernel plasmaKernelAvx2<5>();

#endif
