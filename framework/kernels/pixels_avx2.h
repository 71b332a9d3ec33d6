// AVX2 building blocks of the renderers' pixel kernels: eight pixels at a time,
// one pixel per 32-bit lane (a 24-bit pixel's fourth byte is 0 in the lane).
// Only for functions built with QEL_TARGET_AVX2.
#pragma once

#include "framework/cpu.h"

#if QEL_AVX_KERNELS
#include <immintrin.h>

#include <cstdint>

#include "framework/kernels/byte_rows.h"
#include "framework/kernels/strips.h"

namespace avx2 {

// Reads exactly 8 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX2 inline __m256i loadPixels(const std::uint8_t* p) {
    if constexpr (Bpp == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        const __m256i packed = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        // Bytes 0..11 to the low lane, 12..23 to the high lane, then 3 to 4.
        const __m256i lanes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                                0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(lanes, spread);
    }
}

// Writes exactly 8 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX2 inline void storePixels(std::uint8_t* p, __m256i pixels) {
    if constexpr (Bpp == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pixels);
    } else {
        const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i lanes = _mm256_shuffle_epi8(pixels, pack);
        const __m256i packed = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
    }
}

// max(b0, b1, b2) of each pixel.
QEL_TARGET_AVX2 inline __m256i maxOfThree(__m256i pixels) {
    const __m256i m = _mm256_max_epu8(_mm256_max_epu8(pixels, _mm256_srli_epi32(pixels, 8)),
                                      _mm256_srli_epi32(pixels, 16));
    return _mm256_and_si256(m, _mm256_set1_epi32(0xFF));
}

// The low 16 bits of each lane's value, repeated for the four bytes of the
// pixel, in the order _mm256_unpacklo_epi8 / _mm256_unpackhi_epi8 give the bytes.
QEL_TARGET_AVX2 inline __m256i wordsLo(__m256i values) {
    const __m256i twice = _mm256_or_si256(_mm256_and_si256(values, _mm256_set1_epi32(0xFFFF)),
                                          _mm256_slli_epi32(values, 16));
    return _mm256_unpacklo_epi32(twice, twice);
}
QEL_TARGET_AVX2 inline __m256i wordsHi(__m256i values) {
    const __m256i twice = _mm256_or_si256(_mm256_and_si256(values, _mm256_set1_epi32(0xFFFF)),
                                          _mm256_slli_epi32(values, 16));
    return _mm256_unpackhi_epi32(twice, twice);
}

// The low 8 bits of each lane's value in all four bytes of the lane.
QEL_TARGET_AVX2 inline __m256i bytesOf(__m256i values) {
    return _mm256_mullo_epi32(_mm256_and_si256(values, _mm256_set1_epi32(0xFF)),
                              _mm256_set1_epi32(0x01010101));
}

// T[index] for each lane.
QEL_TARGET_AVX2 inline __m256i gather(const std::int32_t* pTable, __m256i index) {
#if defined(__i386__)
    // qemu-i386 (7.2), which runs the 32-bit tests, reads a gather whose
    // index is in ymm4 as one without index: the index goes in ymm0.
    __m256i mask = _mm256_set1_epi32(-1), values;
    asm("vpgatherdd %1, (%2, %3, 4), %0" : "=&x"(values), "+&x"(mask) : "r"(pTable), "Yz"(index) : "memory");
    return values;
#else
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(pTable), index, 4);
#endif
}

// x / 3 truncated toward zero, for any signed 32-bit x.
QEL_TARGET_AVX2 inline __m256i divideBy3(__m256i x) {
    const __m256i magic = _mm256_set1_epi32(0x55555556);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, magic), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), magic);
    const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_sub_epi32(high, _mm256_srai_epi32(x, 31));
}

// (w * w) >> 8 or the chain (a * b) >> 8, arithmetic shift.
QEL_TARGET_AVX2 inline __m256i productShift8(__m256i a, __m256i b) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), 8);
}

// Rows y0 to y1 - 1 of a frame at Bpp bytes per pixel, eight pixels a step
// strip by strip (strips.h). Beside beginStrip and beginRow, the kernel has
//   template <int Bpp> __m256i pixels(std::int32_t x, __m256i in) const;
// which gets the eight pixels from column x of the row (one per lane) and
// answers their effect bytes.
template <int Bpp, class Kernel>
struct PixelsStep {
    const Kernel& kernel;
    QEL_TARGET_AVX2 __attribute__((always_inline)) void operator()(std::int32_t x, const std::uint8_t* pIn,
                                                                   std::uint8_t* pOut) const {
        storePixels<Bpp>(pOut, kernel.template pixels<Bpp>(x, loadPixels<Bpp>(pIn)));
    }
};

// Rows y0 to y1 - 1, kStep pixels a step strip by strip; step(x, pIn, pOut)
// draws the kStep pixels from column x of the row.
template <int kStep, int Bpp, class Kernel, class Step>
QEL_TARGET_AVX2 void drawStripsAt(Kernel& kernel, const Step& step, const EffectFrame& frame, std::int32_t y0,
                                  std::int32_t y1) {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    LastPixels<kStep, Bpp> last;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        kernel.beginStrip(strip);
        const std::uint8_t* pInRow = frame.pInput + strip.start;
        std::uint8_t* pOutRow = frame.pEffect + strip.start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            if constexpr (kStep < 32) {  // a small step: drawn twice (strips.h)
                std::int32_t x = strip.x0;
                for (; strip.x1 - x >= kStep; x += kStep, pIn += kStep * Bpp, pOut += kStep * Bpp) step(x, pIn, pOut);
                if (x < strip.x1) {
                    last.take(pIn, strip.x1 - x);
                    step(x, last.in, last.out);
                    last.copyTo(pOut);
                }
            } else {
                for (std::int32_t x = strip.x0; x < strip.x1;
                     x += kStep, pIn += kStep * Bpp, pOut += kStep * Bpp) {
                    const bool whole = strip.x1 - x >= kStep;
                    if (!whole) last.take(pIn, strip.x1 - x);
                    step(x, whole ? pIn : last.in, whole ? pOut : last.out);
                    if (!whole) last.copyTo(pOut);
                }
            }
        }
    }
}

template <class Kernel>
QEL_TARGET_AVX2 void drawStrips(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        drawStripsAt<8, 4>(kernel, PixelsStep<4, Kernel>{kernel}, frame, y0, y1);
    else
        drawStripsAt<8, 3>(kernel, PixelsStep<3, Kernel>{kernel}, frame, y0, y1);
}

// The low 16 bits of v in every word.
QEL_TARGET_AVX2 inline __m256i words(std::uint32_t v) {
    return _mm256_set1_epi16(static_cast<short>(v));
}

// --- 32 pixels a step, one per 16-bit lane ----------------------------------------
// A value of 32 pixels takes two registers of sixteen words. Within a register
// the words hold its pixels 0-3, 8-11, 4-7, 12-15 (kPlaneColumns), the order in
// which byte planes come out cheapest; what depends on the column reads it
// from kPlaneColumns.

alignas(32) inline constexpr std::int16_t kPlaneColumns[2][16] = {
    {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15},
    {16, 17, 18, 19, 24, 25, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31}};

// The 32 pixels from column x: kPlaneColumns[h] + x.
QEL_TARGET_AVX2 inline __m256i planeColumns(int h, std::int32_t x) {
    return _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(kPlaneColumns[h])),
                            words(static_cast<std::uint32_t>(x)));
}

// Byte k of 32 pixels in words: byte[k][0] for pixels 0-15, byte[k][1] for 16-31.
template <int Bpp>
struct Planes {
    __m256i byte[Bpp][2];
};

// Reads exactly 32 x Bpp bytes.
template <int Bpp>
QEL_TARGET_AVX2 inline __attribute__((always_inline)) Planes<Bpp> loadPlanes(const std::uint8_t* p) {
    // Each group of eight pixels with its bytes gathered by byte number in
    // each 128-bit lane: four pixels' bytes 0, then bytes 1, 2 and 3.
    __m256i group[4];
    if constexpr (Bpp == 4) {
        const __m256i byByte = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        for (int g = 0; g < 4; ++g)
            group[g] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * g)), byByte);
    } else {
        // Bytes 0 ... 11 to the low lane and 12 ... 23 to the high one, then by byte number.
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
        const __m256i byByte = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1,
                                                0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
        for (int g = 0; g < 4; ++g) {
            // The last group is the top of a load that ends with it.
            const __m256i bytes = g < 3 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 24 * g))
                                        : _mm256_permute4x64_epi64(
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), 0xF9);
            group[g] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, lanes), byByte);
        }
    }
    Planes<Bpp> planes;
    const __m256i zero = _mm256_setzero_si256();
    for (int h = 0; h < 2; ++h) {
        const __m256i low = _mm256_unpacklo_epi32(group[2 * h], group[2 * h + 1]);   // bytes 0 and 1
        const __m256i high = _mm256_unpackhi_epi32(group[2 * h], group[2 * h + 1]);  // bytes 2 and 3
        planes.byte[0][h] = _mm256_unpacklo_epi8(low, zero);
        planes.byte[1][h] = _mm256_unpackhi_epi8(low, zero);
        planes.byte[2][h] = _mm256_unpacklo_epi8(high, zero);
        if constexpr (Bpp == 4) planes.byte[3][h] = _mm256_unpackhi_epi8(high, zero);
    }
    return planes;
}

// Writes exactly 32 x Bpp bytes: the words' values, those above 255 as 255.
template <int Bpp>
QEL_TARGET_AVX2 inline __attribute__((always_inline)) void storePlanes(std::uint8_t* p, const Planes<Bpp>& planes) {
    for (int h = 0; h < 2; ++h) {
        const __m256 low = _mm256_castsi256_ps(_mm256_packus_epi16(planes.byte[0][h], planes.byte[1][h]));
        const __m256 high = _mm256_castsi256_ps(_mm256_packus_epi16(planes.byte[2][h], planes.byte[Bpp - 1][h]));
        // Each group's four pixels per lane by byte number, then by pixel.
        const __m256i group[2] = {_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                  _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)))};
        for (int g = 0; g < 2; ++g) {
            if constexpr (Bpp == 4) {
                const __m256i byPixel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * (2 * h + g)),
                                    _mm256_shuffle_epi8(group[g], byPixel));
            } else {
                const __m256i byPixel = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,
                                                         0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
                const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(group[g], byPixel),
                                                                   _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
                std::uint8_t* q = p + 24 * (2 * h + g);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(packed, 1));
            }
        }
    }
}

// Byte tables (byte_rows.h) that vpshufb reads 32 entries at a time. AVX2
// has no byte permute across a register, and vpshufb reads 16 bytes per
// 128-bit lane, so a table is read as rows of 16: a read of 16 r entries costs
// r vpshufb, several times cheaper than the memory gathers it replaces.

// The 16 bytes at p in both 128-bit lanes.
QEL_TARGET_AVX2 inline __m256i sixteenBytes(const std::uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The table's bytes at N x 32 byte offsets k below 16 kRows from entry
// `base`, in place. vpshufb reads row r (entries base + 16 r ... + 15) for
// the bytes whose k - 16 r lies within 0 ... 15; k - 16 r has bit 7 set where
// it is below 0, and there vpshufb reads 0. Past the first, each row is read
// from the steps, so that the rows a byte reads cancel but its own.
// `sixteen` holds 16 in every byte. Lookups of several registers share the
// loads of the rows.
template <int kRows, int N>
QEL_TARGET_AVX2 inline __attribute__((always_inline)) void readRows(const std::uint8_t* pLow, const std::uint8_t* pSteps,
                                                                    std::uint32_t base, __m256i (&k)[N],
                                                                    __m256i sixteen) {
    static_assert(kRows <= 8);
    __m256i value[N];
    const __m256i first = sixteenBytes(pLow + base);
    for (int n = 0; n < N; ++n) value[n] = _mm256_shuffle_epi8(first, k[n]);
    for (int r = 1; r < kRows; ++r) {
        const __m256i row = sixteenBytes(pSteps + base + 16 * r);
        for (int n = 0; n < N; ++n) {
            k[n] = _mm256_sub_epi8(k[n], sixteen);
            value[n] = _mm256_xor_si256(value[n], _mm256_shuffle_epi8(row, k[n]));
            // Chains as written: the compiler would otherwise form each k
            // from the first with a constant of its own, and keep every
            // lookup in flight at once, which takes more registers than there are.
            asm("" : "+x"(value[n]), "+x"(k[n]));
        }
    }
    for (int n = 0; n < N; ++n) k[n] = value[n];
}

// Entries j of a table of 256, N x 32 byte indexes, in place: reads of
// entries 0 ... 127 and 128 ... 255 alike, from the same offsets, chosen by
// bit 7 of j. `low7` holds 0x7F in every byte.
template <int N>
QEL_TARGET_AVX2 inline __attribute__((always_inline)) void readTable256(const std::uint8_t* pLow,
                                                                        const std::uint8_t* pSteps, __m256i (&j)[N],
                                                                        __m256i sixteen, __m256i low7) {
    __m256i k[N], first[N], second[N];
    const __m256i firstRow = sixteenBytes(pLow), secondRow = sixteenBytes(pLow + 128);
    for (int n = 0; n < N; ++n) {
        k[n] = _mm256_and_si256(j[n], low7);
        first[n] = _mm256_shuffle_epi8(firstRow, k[n]);
        second[n] = _mm256_shuffle_epi8(secondRow, k[n]);
    }
    for (int r = 1; r < 8; ++r) {
        const __m256i rowA = sixteenBytes(pSteps + 16 * r), rowB = sixteenBytes(pSteps + 128 + 16 * r);
        for (int n = 0; n < N; ++n) {
            k[n] = _mm256_sub_epi8(k[n], sixteen);
            first[n] = _mm256_xor_si256(first[n], _mm256_shuffle_epi8(rowA, k[n]));
            second[n] = _mm256_xor_si256(second[n], _mm256_shuffle_epi8(rowB, k[n]));
            asm("" : "+x"(first[n]), "+x"(second[n]), "+x"(k[n]));  // chains as written, see readRows
        }
    }
    for (int n = 0; n < N; ++n) j[n] = _mm256_blendv_epi8(first[n], second[n], j[n]);
}

// Rows y0 to y1 - 1 of a frame, 32 pixels a step strip by strip (strips.h).
// Beside beginStrip and beginRow, the kernel has
//   template <int Bpp> void block(std::int32_t x, const std::uint8_t* pIn, std::uint8_t* pOut) const;
// which draws the 32 pixels from column x of the row. It is always_inline: left
// to itself the compiler calls it once a step, and the row's constants go
// through memory.
template <int Bpp, class Kernel>
struct BlockStep {
    const Kernel& kernel;
    QEL_TARGET_AVX2 __attribute__((always_inline)) void operator()(std::int32_t x, const std::uint8_t* pIn,
                                                                   std::uint8_t* pOut) const {
        kernel.template block<Bpp>(x, pIn, pOut);
    }
};

template <class Kernel>
QEL_TARGET_AVX2 void drawBlocks(Kernel& kernel, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        drawStripsAt<32, 4>(kernel, BlockStep<4, Kernel>{kernel}, frame, y0, y1);
    else
        drawStripsAt<32, 3>(kernel, BlockStep<3, Kernel>{kernel}, frame, y0, y1);
}

}  // namespace avx2

#endif
