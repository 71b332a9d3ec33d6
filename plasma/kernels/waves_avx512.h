// The wave machinery 32 pixels at a time (AVX-512), for
// plasma/kernels/avx512.cpp. The results are those of the scalar pass byte
// for byte. The tables have half period 256 with the sign flipped
// (T[i + 256] = -T[i]) and no 0 entry, and turn positive at kSinRise and
// kCosRise (wave_tables.h): 256 magnitudes (bytes) in four registers and one
// bit of the index give any entry, so the 32 lookups of a register are two
// byte permutes, a blend and a negation instead of memory gathers, which are
// several times slower. Waves are 16-bit lanes, 32 per register, pixel i in
// word i.
#pragma once

#include <cassert>

#include "framework/kernels/pixels_avx512.h"
#include "plasma/wave_machinery.h"

#if QEL_AVX_KERNELS

namespace plasma_avx512 {

// Half a period of a wave table, from where it turns positive.
struct HalfWave {
    __m512i part[4];  // the 256 magnitudes, 64 per register

    // From the table's entry `rise`, where its 256 positive entries start.
    QEL_TARGET_AVX512 void fill(const std::int32_t* pTable, std::int32_t rise) {
        alignas(64) std::uint8_t bytes[256];
        for (int i = 0; i < 256; i += 16) {
            const __m512i t = _mm512_loadu_si512(pTable + rise + i);
            _mm512_mask_cvtepi32_storeu_epi8(bytes + i, 0xFFFF, t);
        }
        for (int k = 0; k < 4; ++k) part[k] = _mm512_load_si512(bytes + 64 * k);
        assert(halfPeriodFrom(pTable, rise));
    }

    // |T[rise + k]| for the 32 words k; only the low 8 bits of k are read.
    QEL_TARGET_AVX512 __m512i magnitude(__m512i k) const {
        const __mmask64 lowBytes = 0x5555555555555555ull;
        const __m512i first = _mm512_maskz_permutex2var_epi8(lowBytes, part[0], k, part[1]);
        const __m512i second = _mm512_maskz_permutex2var_epi8(lowBytes, part[2], k, part[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(k), first, second);
    }
    // T[rise + k] for the 32 words k; only the low 9 bits of k are read.
    QEL_TARGET_AVX512 __m512i words(__m512i k) const {
        const __m512i m = magnitude(k);
        return _mm512_mask_sub_epi16(m, _mm512_test_epi16_mask(k, _mm512_set1_epi16(256)), _mm512_setzero_si512(),
                                     m);
    }

    static bool halfPeriodFrom(const std::int32_t* pTable, std::int32_t rise) {
        for (std::int32_t i = 0; i < 256; ++i)
            if (pTable[rise + i] <= 0 || pTable[rise + i] > 255 || pTable[(rise + i + 256) % 512] != -pTable[rise + i])
                return false;
        return true;
    }
};

// (w x w) >> 8 of waves -254 ... 254: the square fits 16 bits unsigned.
QEL_TARGET_AVX512 inline __m512i squareShift8Words(__m512i w) {
    return _mm512_srli_epi16(_mm512_mullo_epi16(w, w), 8);
}

// As the scalar applySinMods, 32 waves per register.
QEL_TARGET_AVX512 inline void sinModsWords(__m512i& w1, __m512i& w2, __m512i& w3, std::int32_t SM,
                                           bool chainProducts) {
    const bool chain = chainProducts && (SM & 8) != 0;
    if (SM & 1) w1 = squareShift8Words(w1);
    if (SM & 2)
        w2 = squareShift8Words(w2);
    else if (chain)
        w2 = avx512::productShift8Words(w1, w2);
    if (SM & 4)
        w3 = squareShift8Words(w3);
    else if (chain)
        w3 = avx512::productShift8Words(w2, w3);
}

// The three lookups of 32 pixels from their coordinates, each 32-bit.
struct VectorLookup {
    HalfWave sine;
    std::int32_t d1, d2, d3;
    std::int32_t phase1, phase2, phase3;  // less kSinRise
    std::int32_t SM;
    bool chainProducts;

    QEL_TARGET_AVX512 VectorLookup(const PlasmaFrame& f, bool chain)
        : d1(f.waves.D[0]), d2(f.waves.D[1]), d3(f.waves.D[2]), phase1(wrapSub(f.waves.phase[0], kSinRise)),
          phase2(wrapSub(f.waves.phase[1], kSinRise)), phase3(wrapSub(f.waves.phase[2], kSinRise)),
          SM(f.waves.SM), chainProducts(chain) {
        sine.fill(f.pSin, kSinRise);
    }

    // The index before its mask: the table reads its low 9 bits only.
    QEL_TARGET_AVX512 static __m512i index(std::int32_t d, __m512i coordinate, std::int32_t phase) {
        return _mm512_add_epi32(_mm512_srli_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(d), coordinate), 10),
                                _mm512_set1_epi32(phase));
    }

    // |w1 + w2 + w3| of the 32 pixels at X and Y, sixteen per register.
    QEL_TARGET_AVX512 __m512i absoluteSum(const __m512i X[2], const __m512i Y[2]) const {
        __m512i i1[2], i2[2], i3[2];
        for (int h = 0; h < 2; ++h) {
            const __m512i one = _mm512_set1_epi32(1);
            // 0 becomes 1
            const __m512i x = _mm512_mask_mov_epi32(X[h], _mm512_testn_epi32_mask(X[h], X[h]), one);
            const __m512i y = _mm512_mask_mov_epi32(Y[h], _mm512_testn_epi32_mask(Y[h], Y[h]), one);
            i1[h] = index(d1, x, phase1);
            i2[h] = index(d2, _mm512_add_epi32(avx512::divideBy3(x), y), phase2);
            i3[h] = index(d3, y, phase3);
        }
        __m512i w1 = sine.words(avx512::evenWords(i1[0], i1[1]));
        __m512i w2 = sine.words(avx512::evenWords(i2[0], i2[1]));
        __m512i w3 = sine.words(avx512::evenWords(i3[0], i3[1]));
        sinModsWords(w1, w2, w3, SM, chainProducts);
        return _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(w1, w2), w3));
    }
};

// 256 x (x + lane) + base for the sixteen lanes, wrapping.
QEL_TARGET_AVX512 inline __m512i columnCoordinates(std::int32_t base, std::int32_t x) {
    return _mm512_add_epi32(_mm512_set1_epi32(wrapAdd(base, wrapMul(256, x))),
                            _mm512_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816,
                                              3072, 3328, 3584, 3840));
}

// B = (M x 200) & ~0xFF, M being the brightest of the first three bytes.
QEL_TARGET_AVX512 inline __m512i brightnessShift(__m512i M) {
    return _mm512_and_si512(_mm512_mullo_epi32(M, _mm512_set1_epi32(200)), _mm512_set1_epi32(~0xFF));
}

// The frame drawn by a kernel of this level: Kernel(f) has the protocol of
// avx512::drawStrips.
template <class Kernel>
QEL_TARGET_AVX512 void drawRows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    Kernel kernel(f);
    avx512::drawStrips(kernel, frame, y0, y1);
}

}  // namespace plasma_avx512

#endif
