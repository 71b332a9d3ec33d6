// The wave machinery eight pixels at a time (AVX2), for the variations that
// give their rules a vector form. The results are those of the scalar pass
// byte for byte; only the means differ:
// - the tables have period 512 (T[i + 512] = T[i] for every i), so an index
//   masked to 9 bits reads the same value as one masked to 16 bits, from the
//   first 2 KiB of the table, which stay in the nearest cache;
// - coordinates are formed per lane from x rather than as running sums; the
//   sums wrap modulo 2^32 like the products, so both give the same values.
//
// A variation opts in with a member type of its rules type:
//   struct Avx2 {
//       Avx2(const Frame&, const WaveFrame&, const WaveTables&);
//       void beginStrip(const WaveLookupAvx2&, std::int32_t x0, std::int32_t x1,
//                       std::int32_t y0, std::int32_t y1);
//       void beginRow(const WaveLookupAvx2&, std::int32_t y);
//       template <int Bpp> __m256i pixels(const WaveLookupAvx2&, std::int32_t x, __m256i in) const;
//   };
// pixels gets the input of the eight pixels from column x of the current row
// (one per lane) and answers their effect bytes.
#pragma once

#include <climits>
#include <cstring>

#include "framework/kernels/pixels_avx2.h"
#include "framework/kernels/strips.h"
#include "plasma/wave_machinery.h"

#if QEL_AVX_KERNELS

struct VectorWaves {
    __m256i w1, w2, w3;
};

struct WaveLookupAvx2 {
    const std::int32_t* pSin;
    std::int32_t d1, d2, d3;
    std::int32_t phase1, phase2, phase3;
    std::int32_t SM;
    bool chainProducts;

    explicit WaveLookupAvx2(const WaveLookup& s)
        : pSin(s.pSin), d1(static_cast<std::int32_t>(s.d1)), d2(static_cast<std::int32_t>(s.d2)),
          d3(static_cast<std::int32_t>(s.d3)), phase1(static_cast<std::int32_t>(s.phase1)),
          phase2(static_cast<std::int32_t>(s.phase2)), phase3(static_cast<std::int32_t>(s.phase3)),
          SM(s.SM), chainProducts(s.chainProducts) {}

    QEL_TARGET_AVX2 static __m256i index(__m256i d, __m256i coordinate, std::int32_t phase) {
        const __m256i product = _mm256_srli_epi32(_mm256_mullo_epi32(d, coordinate), 10);
        return _mm256_and_si256(_mm256_add_epi32(product, _mm256_set1_epi32(phase)),
                                _mm256_set1_epi32(511));
    }

    QEL_TARGET_AVX2 VectorWaves at(__m256i X, __m256i Y) const {
        const __m256i zero = _mm256_setzero_si256();
        X = _mm256_sub_epi32(X, _mm256_cmpeq_epi32(X, zero));  // 0 becomes 1
        Y = _mm256_sub_epi32(Y, _mm256_cmpeq_epi32(Y, zero));
        const __m256i xy = _mm256_add_epi32(avx2::divideBy3(X), Y);
        VectorWaves w{avx2::gather(pSin, index(_mm256_set1_epi32(d1), X, phase1)),
                      avx2::gather(pSin, index(_mm256_set1_epi32(d2), xy, phase2)),
                      avx2::gather(pSin, index(_mm256_set1_epi32(d3), Y, phase3))};
        return applySinMods(w);
    }

    QEL_TARGET_AVX2 VectorWaves applySinMods(VectorWaves w) const {
        const bool chain = chainProducts && (SM & 8) != 0;
        if (SM & 1) w.w1 = avx2::productShift8(w.w1, w.w1);
        if (SM & 2)
            w.w2 = avx2::productShift8(w.w2, w.w2);
        else if (chain)
            w.w2 = avx2::productShift8(w.w1, w.w2);
        if (SM & 4)
            w.w3 = avx2::productShift8(w.w3, w.w3);
        else if (chain)
            w.w3 = avx2::productShift8(w.w2, w.w3);
        return w;
    }
};

// 256 x (x + lane) + base for the eight lanes, wrapping.
QEL_TARGET_AVX2 inline __m256i columnCoordinates(std::int32_t base, std::int32_t x) {
    return _mm256_add_epi32(_mm256_set1_epi32(wrapAdd(base, wrapMul(256, x))),
                            _mm256_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792));
}

template <class Rules, int Bpp>
QEL_TARGET_AVX2 void runPixelPassAvx2(typename Rules::Avx2& kernel, const WaveLookupAvx2& lookup,
                                      const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        const std::int32_t x0 = strip.x0, x1 = strip.x1;
        kernel.beginStrip(lookup, x0, x1, strip.top, strip.bottom);
        const std::size_t start = strip.start;
        const std::uint8_t* pInRow = frame.pInput + start;
        std::uint8_t* pOutRow = frame.pEffect + start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(lookup, y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            std::int32_t x = x0;
            for (; x + 8 <= x1; x += 8, pIn += 8 * Bpp, pOut += 8 * Bpp)
                avx2::storePixels<Bpp>(pOut, kernel.template pixels<Bpp>(lookup, x, avx2::loadPixels<Bpp>(pIn)));
            if (x < x1) {
                // The strip's last pixels through a full-width buffer; the
                // spare lanes are computed from zero bytes and dropped.
                const std::size_t bytes = static_cast<std::size_t>(x1 - x) * Bpp;
                std::uint8_t in[8 * Bpp] = {};
                std::uint8_t out[8 * Bpp];
                std::memcpy(in, pIn, bytes);
                avx2::storePixels<Bpp>(out, kernel.template pixels<Bpp>(lookup, x, avx2::loadPixels<Bpp>(in)));
                std::memcpy(pOut, out, bytes);
            }
        }
    }
}

// The waves of the variations whose X depends on the column alone and Y on
// the row alone: wave 1 is looked up once per column of a strip and wave 3
// once per row. Wave 2 reads (X / 3 + Y) x D2: as X + 768 = 256 (x + 3) + X0
// and (X + 768) / 3 = X / 3 + 256 while nothing wraps, wave 2 at (x, y + 1) is
// wave 2 at (x + 3, y), so it is looked up once along x + 3y for the strip.
// Where the coordinates of a strip could wrap or be 0, wave 2 is looked up
// per pixel instead, its product split into a column and a row term:
// (X / 3 + Y) x D2 = (X / 3) x D2 + Y x D2 modulo 2^32.
struct SeparableWavesAvx2 {
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0)
    std::int32_t x0, y0;        // the strip's first column and row
    bool alongDiagonal;         // wave 2 from wave2[x - x0 + 3 (y - y0)]
    std::int32_t rowOffset;     // 3 (y - y0) of the current row
    __m256i w3, rowTerm;        // of the current row
    alignas(32) std::int32_t wave1[kStripWidth + 8];
    alignas(32) std::int32_t columnTerm[kStripWidth + 8];
    alignas(32) std::int32_t wave2[kStripWidth + 3 * kStripRows + 8];

    SeparableWavesAvx2(std::int32_t X0, std::int32_t Y0)
        : xBase(X0), yBase(Y0), x0(0), y0(0), alongDiagonal(false), rowOffset(0) {}

    QEL_TARGET_AVX2 void beginStrip(const WaveLookupAvx2& lookup, std::int32_t first, std::int32_t last,
                                    std::int32_t top, std::int32_t bottom) {
        x0 = first;
        y0 = top;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i d2 = _mm256_set1_epi32(lookup.d2);
        for (std::int32_t x = first; x < last; x += 8) {
            __m256i X = columnCoordinates(xBase, x);
            X = _mm256_sub_epi32(X, _mm256_cmpeq_epi32(X, zero));
            __m256i w1 = avx2::gather(lookup.pSin, WaveLookupAvx2::index(_mm256_set1_epi32(lookup.d1), X,
                                                                         lookup.phase1));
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
            __m256i w2 = avx2::gather(lookup.pSin, WaveLookupAvx2::index(d2, _mm256_add_epi32(avx2::divideBy3(X), Y0),
                                                                         lookup.phase2));
            if (lookup.SM & 2) w2 = avx2::productShift8(w2, w2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave2 + (k - firstK)), w2);
        }
    }

    QEL_TARGET_AVX2 void beginRow(const WaveLookupAvx2& lookup, std::int32_t y) {
        std::int32_t Y = wrapAdd(yBase, wrapMul(256, y));
        if (Y == 0) Y = 1;
        const auto uy = static_cast<std::uint32_t>(Y);
        std::int32_t wave3 =
            lookup.pSin[(((static_cast<std::uint32_t>(lookup.d3) * uy) >> 10) +
                         static_cast<std::uint32_t>(lookup.phase3)) & 0x1FFu];
        if (lookup.SM & 4) wave3 = (wave3 * wave3) >> 8;
        w3 = _mm256_set1_epi32(wave3);
        rowTerm = _mm256_set1_epi32(wrapMul(Y, lookup.d2));
        rowOffset = 3 * (y - y0);
    }

    // Waves 1, 2 and 3 of the eight pixels from column x, after the squares
    // (these variations have no chain products).
    QEL_TARGET_AVX2 VectorWaves at(const WaveLookupAvx2& lookup, std::int32_t x) const {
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

// The per-byte rules the variations share, on the eight pixels' bytes.
namespace plasma_avx2 {

// (b x s) >> 9 for every byte b of each pixel, s the pixel's scale (0 ... 762),
// plus the pixel's base (0 ... 127), limited to 255.
QEL_TARGET_AVX2 inline __m256i scaleBytes(__m256i in, __m256i scale, __m256i base) {
    // (b << 7) x s >> 16 is (b x s) >> 9, in 16-bit lanes.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_add_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_unpacklo_epi8(in, zero), 7), avx2::wordsLo(scale)),
        avx2::wordsLo(base));
    const __m256i hi = _mm256_add_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_unpackhi_epi8(in, zero), 7), avx2::wordsHi(scale)),
        avx2::wordsHi(base));
    return _mm256_packus_epi16(lo, hi);
}

QEL_TARGET_AVX2 inline __m256i absoluteSum(const VectorWaves& w) {
    return _mm256_abs_epi32(_mm256_add_epi32(_mm256_add_epi32(w.w1, w.w2), w.w3));
}

// B = (M x 200) & ~0xFF, M being the brightest of the first three bytes.
QEL_TARGET_AVX2 inline __m256i brightnessShift(__m256i M) {
    return _mm256_and_si256(_mm256_mullo_epi32(M, _mm256_set1_epi32(200)), _mm256_set1_epi32(~0xFF));
}

}  // namespace plasma_avx2

template <class Rules>
QEL_TARGET_AVX2 void drawPixelsAvx2(const typename Rules::Frame& own, const WaveFrame& waves,
                                    const WaveTables& tables, const WaveLookup& lookup,
                                    const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    typename Rules::Avx2 kernel(own, waves, tables);
    const WaveLookupAvx2 vectorLookup(lookup);
    if (frame.bytesPerPixel == 4)
        runPixelPassAvx2<Rules, 4>(kernel, vectorLookup, frame, y0, y1);
    else
        runPixelPassAvx2<Rules, 3>(kernel, vectorLookup, frame, y0, y1);
}

#endif
