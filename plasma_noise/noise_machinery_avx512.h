// The plasma-noise pixel pass 32 pixels at a time (AVX-512), byte for byte
// the scalar pass. Beside the column values of the AVX2 pass it removes two of
// the four noise reads from memory: T[U0 & 0xFFFF] comes from a 256-entry
// copy held in registers, and term 3, which depends on the row and mx alone,
// from a 256-entry table built once per row (for rows wide enough to repay
// it), both read by register permutes. Terms 1 and 2 stay memory gathers. The
// terms, the intensity and the pixel rule run in 16-bit lanes, 32 per register.
#pragma once

#include <cstring>

#include "framework/pixels_avx512.h"
#include "plasma_noise/noise_renderer.h"

#if QEL_AVX2_KERNELS

namespace noise_detail {

// Rows at least this wide read term 3 from a per-row table.
inline constexpr std::int32_t kNoiseRowTableWidth = 256;

// 256 values of -32768 ... 32767 read for 32 word indexes at once; bits of the
// index above 7 are ignored.
struct NoiseTable256 {
    alignas(64) std::int16_t entries[256];

    QEL_TARGET_AVX512 __attribute__((always_inline)) __m512i words(__m512i index) const {
        const __m512i* part = reinterpret_cast<const __m512i*>(entries);
        const __m512i r0 = _mm512_permutex2var_epi16(part[0], index, part[1]);
        const __m512i r1 = _mm512_permutex2var_epi16(part[2], index, part[3]);
        const __m512i r2 = _mm512_permutex2var_epi16(part[4], index, part[5]);
        const __m512i r3 = _mm512_permutex2var_epi16(part[6], index, part[7]);
        const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
        const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
        return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, r0, r1),
                                       _mm512_mask_blend_epi16(bit6, r2, r3));
    }
};

namespace noise512 {

// The low words of two registers of 16 32-bit lanes as one register of 32 words.
QEL_TARGET_AVX512 inline __m512i lowWords(__m512i a, __m512i b) {
    const __m512i pick = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28,
                                          26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    return _mm512_permutex2var_epi16(a, pick, b);
}

QEL_TARGET_AVX512 inline __m512i index(std::int32_t d, __m512i coordinate, std::int32_t offset) {
    const __m512i product = _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(d), coordinate), 10);
    return _mm512_and_si512(_mm512_add_epi32(product, _mm512_set1_epi32(offset)), _mm512_set1_epi32(0xFFFF));
}

QEL_TARGET_AVX512 inline __m512i gather(const std::int32_t* pTable, __m512i index) {
    return _mm512_i32gather_epi32(index, pTable, 4);
}

// (q x q) >> 8 of words q in -255 ... 255: the square fits 16 unsigned bits.
QEL_TARGET_AVX512 inline __m512i squareWords(__m512i q) {
    return _mm512_srli_epi16(_mm512_mullo_epi16(q, q), 8);
}

// For the words of pixel bytes as _mm512_unpacklo_epi8 / _mm512_unpackhi_epi8
// of pixels 16 h ... 16 h + 15 give them: the word index of each byte's pixel.
QEL_TARGET_AVX512 inline __m512i pixelOfWord(int h, bool high) {
    alignas(64) std::int16_t pick[32];
    for (int j = 0; j < 32; ++j) pick[j] = static_cast<std::int16_t>(16 * h + 4 * (j / 8) + (high ? 2 : 0) + (j % 8) / 4);
    return _mm512_load_si512(pick);
}

// For the bytes of pixels 16 h ... 16 h + 15: the low byte of the pixel's word.
QEL_TARGET_AVX512 inline __m512i pixelOfByte(int h) {
    alignas(64) std::uint8_t pick[64];
    for (int j = 0; j < 64; ++j) pick[j] = static_cast<std::uint8_t>(2 * (16 * h + j / 4));
    return _mm512_load_si512(pick);
}

}  // namespace noise512

struct NoiseKernelAvx512 {
    const std::int32_t* T;
    const std::int32_t* pColumnIndex;  // x + shift, from the strip's first column
    const std::int32_t* pColumnU;      // U less 256 mx and T[U0 & 0xFFFF]
    std::int32_t x0;
    std::int32_t d1, d2, d3;
    std::int32_t A1, A2, A3;
    std::int32_t SM;
    bool weight2;
    NoiseTable256 sampled;  // T[256 k]
    NoiseTable256 term3;    // the current row's f3 for each mx
    __m512i rowV;           // the current row's part of V
    __m512i multiplyPick[2][2];
    __m512i addPick[2];

    // f3 of mx = 0 ... 255 for the current row.
    QEL_TARGET_AVX512 void fillTerm3() {
        for (int m = 0; m < 256; m += 32) {
            __m512i q[2];
            for (int h = 0; h < 2; ++h) {
                const __m512i mx = _mm512_add_epi32(_mm512_set1_epi32(m + 16 * h),
                                                    _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
                const __m512i v = _mm512_add_epi32(rowV, _mm512_slli_epi32(mx, 8));
                q[h] = noise512::gather(T, noise512::index(d3, v, A3));
            }
            __m512i f = noise512::lowWords(q[0], q[1]);
            if (SM & 4) f = noise512::squareWords(f);
            _mm512_store_si512(term3.entries + m, f);
        }
    }

    // The effect of 32 pixels from column x, sixteen per register.
    template <bool RowTable, bool AddMode>
    QEL_TARGET_AVX512 __attribute__((always_inline)) void pixels(std::int32_t x, const __m512i in[2], __m512i out[2], __mmask16 lanes[2]) const {
        __m512i mx256[2], u[2], q1[2], q2[2], q3[2];
        const std::int32_t* pIndex = pColumnIndex + (x - x0);
        const std::int32_t* pU = pColumnU + (x - x0);
        const __m512i mx0 = avx512::maxOfThree(in[0]);
        const __m512i mx1 = avx512::maxOfThree(in[1]);
        const __m512i mxWords = noise512::lowWords(mx0, mx1);
        const __m512i k = _mm512_add_epi16(
            mxWords, noise512::lowWords(_mm512_maskz_loadu_epi32(lanes[0], pIndex),
                                        _mm512_maskz_loadu_epi32(lanes[1], pIndex + 16)));
        const __m512i s = sampled.words(k);
        const __m512i sPart[2] = {_mm512_cvtepi16_epi32(_mm512_castsi512_si256(s)),
                                  _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(s, 1))};
        mx256[0] = _mm512_slli_epi32(mx0, 8);
        mx256[1] = _mm512_slli_epi32(mx1, 8);
        for (int h = 0; h < 2; ++h) {
            u[h] = _mm512_add_epi32(_mm512_add_epi32(_mm512_maskz_loadu_epi32(lanes[h], pU + 16 * h), mx256[h]),
                                    sPart[h]);
            const __m512i v = _mm512_add_epi32(rowV, mx256[h]);
            const __m512i diagonal = _mm512_add_epi32(_mm512_srli_epi32(u[h], 2), v);
            q1[h] = noise512::gather(T, noise512::index(d1, u[h], A1));
            q2[h] = noise512::gather(T, noise512::index(d2, diagonal, A2));
            if constexpr (!RowTable) q3[h] = noise512::gather(T, noise512::index(d3, v, A3));
        }
        __m512i f1 = noise512::lowWords(q1[0], q1[1]);
        __m512i f2 = noise512::lowWords(q2[0], q2[1]);
        __m512i f3;
        if constexpr (RowTable) {
            f3 = term3.words(mxWords);
        } else {
            f3 = noise512::lowWords(q3[0], q3[1]);
            if (SM & 4) f3 = noise512::squareWords(f3);
        }
        if (SM & 1) f1 = noise512::squareWords(f1);
        if (SM & 2) f2 = noise512::squareWords(f2);
        if (weight2) f2 = _mm512_add_epi16(f2, f2);
        const __m512i I = _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(f1, f2), f3));
        for (int h = 0; h < 2; ++h) {
            if constexpr (AddMode) {
                out[h] = _mm512_add_epi8(in[h], _mm512_permutexvar_epi8(addPick[h], I));
            } else {
                // min((b x I) >> 8, 255): (b << 8) x I >> 16 is the high half of a 16-bit product.
                const __m512i zero = _mm512_setzero_si512();
                const __m512i lo = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, in[h]),
                                                      _mm512_permutexvar_epi16(multiplyPick[h][0], I));
                const __m512i hi = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, in[h]),
                                                      _mm512_permutexvar_epi16(multiplyPick[h][1], I));
                out[h] = _mm512_packus_epi16(lo, hi);
            }
        }
    }
};

template <class Variation, int Bpp, bool RowTable, bool AddMode>
QEL_TARGET_AVX512 void noiseRowsAvx512(NoiseKernelAvx512& kernel, const NoiseRenderer<Variation>& r,
                                       const NoiseFrameValues& v, const EffectFrame& frame, std::int32_t x1,
                                       std::int32_t y0, std::int32_t y1) {
    const std::int32_t* T = r.fNoiseTable;
    const std::int32_t* W = r.fWalkIndexTable;
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    const std::int32_t x0 = kernel.x0;
    const std::size_t start = static_cast<std::size_t>(y0) * rowBytes + static_cast<std::size_t>(x0) * Bpp;
    const std::uint8_t* pInRow = frame.pInput + start;
    std::uint8_t* pOutRow = frame.pEffect + start;
    __mmask16 all[2] = {0xFFFF, 0xFFFF};
    for (std::int32_t y = y0; y < y1; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
        const auto uy = static_cast<std::uint32_t>(y);
        kernel.rowV = _mm512_set1_epi32(static_cast<std::int32_t>(
            256u * (uy + Variation::rowShift(T, v.A[1], uy)) + displacement(T, W, uy, v.F8, v.ZYF)));
        if constexpr (RowTable) kernel.fillTerm3();
        const std::uint8_t* pIn = pInRow;
        std::uint8_t* pOut = pOutRow;
        std::int32_t x = x0;
        __m512i in[2], out[2];
        for (; x + 32 <= x1; x += 32, pIn += 32 * Bpp, pOut += 32 * Bpp) {
            in[0] = avx512::loadPixels<Bpp>(pIn);
            in[1] = avx512::loadPixels<Bpp>(pIn + 16 * Bpp);
            kernel.pixels<RowTable, AddMode>(x, in, out, all);
            avx512::storePixels<Bpp>(pOut, out[0]);
            avx512::storePixels<Bpp>(pOut + 16 * Bpp, out[1]);
        }
        if (x < x1) {
            // The spare lanes are computed from zero bytes and column values and dropped.
            const int n = x1 - x;
            const int n0 = n < 16 ? n : 16;
            const int n1 = n - n0;
            __mmask16 lanes[2] = {static_cast<__mmask16>((1u << n0) - 1), static_cast<__mmask16>((1u << n1) - 1)};
            in[0] = avx512::loadPixels<Bpp>(pIn, n0);
            in[1] = avx512::loadPixels<Bpp>(pIn + 16 * Bpp, n1);
            kernel.pixels<RowTable, AddMode>(x, in, out, lanes);
            avx512::storePixels<Bpp>(pOut, out[0], n0);
            avx512::storePixels<Bpp>(pOut + 16 * Bpp, out[1], n1);
        }
    }
}

template <class Variation, int Bpp, bool AddMode>
QEL_TARGET_AVX512 void noisePassAvx512Bpp(NoiseKernelAvx512& kernel, const NoiseRenderer<Variation>& r,
                                          const NoisePrepared& prepared, const EffectFrame& frame,
                                          std::int32_t y0, std::int32_t y1) {
    const NoiseFrameValues& v = prepared.v;
    std::int32_t columnIndex[kNoiseColumns + 8];
    std::int32_t columnU[kNoiseColumns + 8];
    for (std::int32_t x0 = 0; x0 < frame.width; x0 += kNoiseColumns) {
        const std::int32_t x1 = frame.width - x0 > kNoiseColumns ? x0 + kNoiseColumns : frame.width;
        kernel.x0 = x0;
        if (x0 == 0 && x1 <= prepared.columns) {
            kernel.pColumnIndex = prepared.columnIndex;
            kernel.pColumnU = prepared.columnU;
        } else {
            fillNoiseColumns(r, v, x0, x1, columnIndex, columnU);
            kernel.pColumnIndex = columnIndex;
            kernel.pColumnU = columnU;
        }
        if (x1 - x0 >= kNoiseRowTableWidth)
            noiseRowsAvx512<Variation, Bpp, true, AddMode>(kernel, r, v, frame, x1, y0, y1);
        else
            noiseRowsAvx512<Variation, Bpp, false, AddMode>(kernel, r, v, frame, x1, y0, y1);
    }
}

template <class Variation>
QEL_TARGET_AVX512 void noisePassAvx512(const NoiseRenderer<Variation>& r, const NoisePrepared& prepared,
                                       const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const NoiseFrameValues& v = prepared.v;
    NoiseKernelAvx512 kernel;
    kernel.T = r.fNoiseTable;
    kernel.pColumnIndex = prepared.columnIndex;
    kernel.pColumnU = prepared.columnU;
    kernel.x0 = 0;
    kernel.d1 = v.D[0];
    kernel.d2 = v.D[1];
    kernel.d3 = v.D[2];
    kernel.A1 = v.A[0];
    kernel.A2 = v.A[1];
    kernel.A3 = v.A[2];
    kernel.SM = v.SM;
    kernel.weight2 = Variation::kTerm2Weight == 2;
    for (int k = 0; k < 256; ++k) kernel.sampled.entries[k] = static_cast<std::int16_t>(prepared.sampled[k]);
    kernel.rowV = _mm512_setzero_si512();
    for (int h = 0; h < 2; ++h) {
        kernel.multiplyPick[h][0] = noise512::pixelOfWord(h, false);
        kernel.multiplyPick[h][1] = noise512::pixelOfWord(h, true);
        kernel.addPick[h] = noise512::pixelOfByte(h);
    }
    if (frame.bytesPerPixel == 4) {
        if (v.bleed)
            noisePassAvx512Bpp<Variation, 4, true>(kernel, r, prepared, frame, y0, y1);
        else
            noisePassAvx512Bpp<Variation, 4, false>(kernel, r, prepared, frame, y0, y1);
    } else {
        if (v.bleed)
            noisePassAvx512Bpp<Variation, 3, true>(kernel, r, prepared, frame, y0, y1);
        else
            noisePassAvx512Bpp<Variation, 3, false>(kernel, r, prepared, frame, y0, y1);
    }
}

}  // namespace noise_detail

#endif
