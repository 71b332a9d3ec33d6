// The wave machinery eight pixels at a time (AVX2), for plasma/kernels/avx2.cpp.
// The results are those of the scalar pass byte for byte; only the means differ:
// - the tables have period 512 (T[i + 512] = T[i] for every i), so an index
//   masked to 9 bits reads the same value as one masked to 16 bits, from the
//   first 2 KiB of the table, which stay in the nearest cache;
// - coordinates are formed per lane from x rather than as running sums; the
//   sums wrap modulo 2^32 like the products, so both give the same values.
#pragma once

#include <climits>

#include "framework/kernels/pixels_avx2.h"
#include "plasma/wave_machinery.h"

#if QEL_AVX_KERNELS

namespace plasma_avx2 {

struct VectorWaves {
    __m256i w1, w2, w3;
};

// The scalar lookup's constants, read eight pixels at a time.
struct VectorLookup : WaveLookup {
    VectorLookup(const PlasmaFrame& f, bool chain) : WaveLookup(makeWaveLookup(f.waves, f.pSin, chain)) {}

    QEL_TARGET_AVX2 static __m256i index(std::uint32_t d, __m256i coordinate, std::uint32_t phase) {
        const __m256i product =
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(d)), coordinate), 10);
        return _mm256_and_si256(_mm256_add_epi32(product, _mm256_set1_epi32(static_cast<std::int32_t>(phase))),
                                _mm256_set1_epi32(511));
    }

    QEL_TARGET_AVX2 VectorWaves at(__m256i X, __m256i Y) const {
        const __m256i zero = _mm256_setzero_si256();
        X = _mm256_sub_epi32(X, _mm256_cmpeq_epi32(X, zero));  // 0 becomes 1
        Y = _mm256_sub_epi32(Y, _mm256_cmpeq_epi32(Y, zero));
        const __m256i xy = _mm256_add_epi32(avx2::divideBy3(X), Y);
        VectorWaves w{avx2::gather(pSin, index(d1, X, phase1)), avx2::gather(pSin, index(d2, xy, phase2)),
                      avx2::gather(pSin, index(d3, Y, phase3))};
        return applySinMods(w);
    }

    // As the scalar applySinMods, eight waves per register.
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

// The frame drawn by a kernel of this level: Kernel(f) has the protocol of
// avx2::drawStrips.
template <class Kernel>
QEL_TARGET_AVX2 void drawRows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    Kernel kernel(f);
    avx2::drawStrips(kernel, frame, y0, y1);
}

}  // namespace plasma_avx2

#endif
