// The wave machinery eight pixels at a time (AVX2), for plasma/kernels/avx2.cpp.
// The results are those of the scalar pass byte for byte; only the means differ:
// - the tables have period 512 (T[i + 512] = T[i] for every i), so an index
//   masked to 9 bits reads the same value as one masked to 16 bits, from the
//   first 2 KiB of the table, which stay in the nearest cache;
// - coordinates are formed per lane from x rather than as running sums; the
//   sums wrap modulo 2^32 like the products, so both give the same values.
#pragma once

#include <cassert>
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

// --- Waves in 16-bit lanes, 32 pixels in two registers ---------------------------
// The tables have half period 256 with the sign flipped (T[i + 256] = -T[i])
// and turn positive at kSinRise and kCosRise (wave_tables.h), so 256
// magnitudes (bytes, read as avx2::readTable256) and one bit of the index give any
// entry.
class HalfWave {
public:
    // From the table's entry `rise`, where its 256 positive entries start.
    void fill(const std::int32_t* pTable, std::int32_t rise) {
        assert(halfPeriodFrom(pTable, rise));
        fillByteRows(pTable + rise, 256, 256, fLow, fSteps);
        for (int i = 0; i < 32; ++i) {
            fConstants[kSixteen][i] = 16;
            fConstants[kLow7][i] = 0x7F;
            fConstants[kLowBytes][i] = i % 2 == 0 ? 0xFF : 0;
            fConstants[kHighBytes][i] = i % 2 == 0 ? 0 : 0xFF;
        }
    }

    // |T[rise + j]| at N x 32 byte indexes j, in place.
    template <int N>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void bytes(__m256i (&j)[N]) const {
        avx2::readTable256(fLow, fSteps, j, constant(kSixteen), constant(kLow7));
    }

    // T[rise + i] for N pairs of registers of sixteen words whose top nine
    // bits are i (bit 15 is bit 8 of i); the low seven bits are ignored, but
    // no word may be 0.
    template <int N>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void words(const __m256i (&a)[N], const __m256i (&b)[N],
                                                              __m256i (&valueA)[N], __m256i (&valueB)[N]) const {
        __m256i m[N];
        // a's low bytes of i and b's in the high bytes of one register.
        for (int n = 0; n < N; ++n)
            m[n] = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(a[n], 7), constant(kLowBytes)),
                                   _mm256_and_si256(_mm256_slli_epi16(b[n], 1), constant(kHighBytes)));
        bytes(m);
        for (int n = 0; n < N; ++n) {
            valueA[n] = _mm256_sign_epi16(_mm256_and_si256(m[n], constant(kLowBytes)), a[n]);
            valueB[n] = _mm256_sign_epi16(_mm256_srli_epi16(m[n], 8), b[n]);
        }
    }

    static bool halfPeriodFrom(const std::int32_t* pTable, std::int32_t rise) {
        for (std::int32_t i = 0; i < 256; ++i)
            if (pTable[rise + i] <= 0 || pTable[rise + i] > 255 || pTable[(rise + i + 256) % 512] != -pTable[rise + i])
                return false;
        return true;
    }

private:
    // Constants the reads use, loaded from here: the compiler would otherwise
    // build them afresh, three instructions each, wherever it has no register
    // left to keep them in.
    enum Constant { kSixteen, kLow7, kLowBytes, kHighBytes };
    QEL_TARGET_AVX2 __attribute__((always_inline)) __m256i constant(Constant c) const {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(fConstants[c]));
    }

    alignas(32) std::uint8_t fConstants[4][32];
    std::uint8_t fLow[256];
    std::uint8_t fSteps[256];
};

// (a x b) >> 8 with an arithmetic shift, for words |a|, |b| <= 254.
QEL_TARGET_AVX2 inline __attribute__((always_inline)) __m256i productShift8Words(__m256i a, __m256i b) {
    // (128 a) x (2 b) >> 16; both factors stay within 16 bits.
    return _mm256_mulhi_epi16(_mm256_slli_epi16(a, 7), _mm256_add_epi16(b, b));
}

// As the scalar applySinMods, on waves in words.
QEL_TARGET_AVX2 inline __attribute__((always_inline)) void sinModsWords(__m256i& w1, __m256i& w2, __m256i& w3,
                                                                       std::int32_t SM, bool chainProducts) {
    const bool chain = chainProducts && (SM & 8) != 0;
    if (SM & 1) w1 = productShift8Words(w1, w1);
    if (SM & 2)
        w2 = productShift8Words(w2, w2);
    else if (chain)
        w2 = productShift8Words(w1, w2);
    if (SM & 4)
        w3 = productShift8Words(w3, w3);
    else if (chain)
        w3 = productShift8Words(w2, w3);
}

// The frame drawn by a kernel of this level: Kernel(f) has the protocol of
// avx2::drawStrips.
template <class Kernel>
QEL_TARGET_AVX2 void drawRows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    Kernel kernel(f);
    avx2::drawStrips(kernel, frame, y0, y1);
}

// The same for a kernel of 32 pixels a step (avx2::drawBlocks).
template <class Kernel>
QEL_TARGET_AVX2 void drawBlockRows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0,
                                   std::int32_t y1) {
    Kernel kernel(f);
    avx2::drawBlocks(kernel, frame, y0, y1);
}

}  // namespace plasma_avx2

#endif
