// The wave machinery 32 pixels at a time (AVX-512), as two registers of
// sixteen, for the variations that give their rules an AVX-512 form. The
// results are those of the scalar pass byte for byte. As in the AVX2 pass the
// tables are read over their 512-entry period; here the 512 entries fit in
// registers as 16-bit values, so the 96 lookups of 32 pixels are register
// permutes rather than memory gathers, which are several times slower.
//
// A variation opts in with a member type of its rules type:
//   struct Avx512 {
//       Avx512(const Frame&, const WaveFrame&, const WaveTables&);
//       void beginStrip(const WaveLookupAvx512&, std::int32_t x0, std::int32_t x1,
//                       std::int32_t y0, std::int32_t y1);
//       void beginRow(const WaveLookupAvx512&, std::int32_t y);
//       template <int Bpp>
//       void pixels(const WaveLookupAvx512&, std::int32_t x, const __m512i in[2], __m512i out[2]) const;
//   };
// pixels gets the input of the 32 pixels from column x of the current row
// (sixteen per register, one per lane) and answers their effect bytes. A
// kernel may also have
//       template <int Bpp>
//       bool pixelsRaw(const WaveLookupAvx512&, std::int32_t x, const std::uint8_t* pIn, std::uint8_t* pOut) const;
// which draws a whole block of 32 pixels straight from and to memory, or
// answers false to leave it to pixels.
// Or, in place of all of that, a kernel draws rows y0 to y1 - 1 itself:
//   struct Avx512 {
//       static void drawRows(const Frame&, const WaveFrame&, const WaveTables&, const WaveLookup&,
//                            const EffectFrame&, std::int32_t y0, std::int32_t y1);
//   };
#pragma once

#include "framework/kernels/pixels_avx512.h"
#include "plasma/wave_machinery_avx2.h"

#if QEL_AVX_KERNELS

// The three waves of 32 pixels, sixteen per register.
struct VectorWaves512 {
    __m512i w1[2], w2[2], w3[2];
};

struct WaveLookupAvx512 {
    avx512::Table512 sin;
    std::int32_t d1, d2, d3;
    std::int32_t phase1, phase2, phase3;
    std::int32_t SM;
    bool chainProducts;

    explicit WaveLookupAvx512(const WaveLookup& s)
        : d1(static_cast<std::int32_t>(s.d1)), d2(static_cast<std::int32_t>(s.d2)),
          d3(static_cast<std::int32_t>(s.d3)), phase1(static_cast<std::int32_t>(s.phase1)),
          phase2(static_cast<std::int32_t>(s.phase2)), phase3(static_cast<std::int32_t>(s.phase3)),
          SM(s.SM), chainProducts(s.chainProducts) {
        sin.fill(s.pSin);
    }

    // The index before its mask: the table reads its low 9 bits only.
    QEL_TARGET_AVX512 static __m512i index(std::int32_t d, __m512i coordinate, std::int32_t phase) {
        return _mm512_add_epi32(_mm512_srli_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(d), coordinate), 10),
                                _mm512_set1_epi32(phase));
    }

    QEL_TARGET_AVX512 VectorWaves512 at(const __m512i X[2], const __m512i Y[2]) const {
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
        VectorWaves512 w;
        sin.read(i1[0], i1[1], w.w1[0], w.w1[1]);
        sin.read(i2[0], i2[1], w.w2[0], w.w2[1]);
        sin.read(i3[0], i3[1], w.w3[0], w.w3[1]);
        for (int h = 0; h < 2; ++h) applySinMods(w.w1[h], w.w2[h], w.w3[h]);
        return w;
    }

    QEL_TARGET_AVX512 void applySinMods(__m512i& w1, __m512i& w2, __m512i& w3) const {
        const bool chain = chainProducts && (SM & 8) != 0;
        if (SM & 1) w1 = avx512::productShift8(w1, w1);
        if (SM & 2)
            w2 = avx512::productShift8(w2, w2);
        else if (chain)
            w2 = avx512::productShift8(w1, w2);
        if (SM & 4)
            w3 = avx512::productShift8(w3, w3);
        else if (chain)
            w3 = avx512::productShift8(w2, w3);
    }
};

// 256 x (x + lane) + base for the sixteen lanes, wrapping.
QEL_TARGET_AVX512 inline __m512i columnCoordinates512(std::int32_t base, std::int32_t x) {
    return _mm512_add_epi32(_mm512_set1_epi32(wrapAdd(base, wrapMul(256, x))),
                            _mm512_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560,
                                              2816, 3072, 3328, 3584, 3840));
}

template <class Rules, int Bpp>
QEL_TARGET_AVX512 void runPixelPassAvx512(typename Rules::Avx512& kernel, const WaveLookupAvx512& lookup,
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
            for (; x1 - x >= 32; x += 32, pIn += 32 * Bpp, pOut += 32 * Bpp) {
                if constexpr (requires { kernel.template pixelsRaw<Bpp>(lookup, x, pIn, pOut); }) {
                    if (kernel.template pixelsRaw<Bpp>(lookup, x, pIn, pOut)) continue;
                }
                __m512i in[2], out[2];
                avx512::loadBlock<Bpp>(pIn, in);
                kernel.template pixels<Bpp>(lookup, x, in, out);
                avx512::storeBlock<Bpp>(pOut, out);
            }
            if (x < x1) {
                // The last pixels of a strip: lanes past its end are computed
                // from zero bytes and not stored.
                const int n0 = x1 - x < 16 ? x1 - x : 16;
                const int n1 = x1 - x - n0;
                const __m512i in[2] = {avx512::loadPixels<Bpp>(pIn, n0),
                                       avx512::loadPixels<Bpp>(pIn + 16 * Bpp, n1)};
                __m512i out[2];
                kernel.template pixels<Bpp>(lookup, x, in, out);
                avx512::storePixels<Bpp>(pOut, out[0], n0);
                avx512::storePixels<Bpp>(pOut + 16 * Bpp, out[1], n1);
            }
        }
    }
}

// The per-byte rules the variations share, on sixteen pixels' bytes.
namespace plasma_avx512 {

// (b x s) >> 9 for every byte b of each pixel, s the pixel's scale (0 ... 762),
// plus the pixel's base (0 ... 127), limited to 255.
QEL_TARGET_AVX512 inline __m512i scaleBytes(__m512i in, __m512i scale, __m512i base) {
    // (b << 7) x s >> 16 is (b x s) >> 9, in 16-bit lanes.
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_add_epi16(
        _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_unpacklo_epi8(in, zero), 7), avx512::wordsLo(scale)),
        avx512::wordsLo(base));
    const __m512i hi = _mm512_add_epi16(
        _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_unpackhi_epi8(in, zero), 7), avx512::wordsHi(scale)),
        avx512::wordsHi(base));
    return _mm512_packus_epi16(lo, hi);
}

QEL_TARGET_AVX512 inline __m512i absoluteSum(__m512i w1, __m512i w2, __m512i w3) {
    return _mm512_abs_epi32(_mm512_add_epi32(_mm512_add_epi32(w1, w2), w3));
}

// B = (M x 200) & ~0xFF, M being the brightest of the first three bytes.
QEL_TARGET_AVX512 inline __m512i brightnessShift(__m512i M) {
    return _mm512_and_si512(_mm512_mullo_epi32(M, _mm512_set1_epi32(200)), _mm512_set1_epi32(~0xFF));
}

}  // namespace plasma_avx512

// --- One pixel per 16-bit lane ------------------------------------------------------
// Kernels that work on 32 pixels per register. The plasma tables have half
// period 256 with the sign flipped (T[i + 256] = -T[i]) and no 0 entry, so 256
// magnitudes (0 ... 254, bytes) and one bit of the index give any entry: the
// 32 lookups of a register are two byte permutes, a blend and a negation.

struct WaveWords512 {
    __m512i part[4];      // the 256 magnitudes, 64 per register
    std::int32_t offset;  // added to an index so that its bit 8 tells the sign

    // From a plasma table (65536 entries of period 512, so reads past entry 511
    // see the same wave).
    QEL_TARGET_AVX512 void fill(const std::int32_t* pTable) {
        // Entries are positive along the 256 from the upward zero crossing on.
        const __m512i zero = _mm512_setzero_si512();
        std::int32_t rise = 0;
        for (std::int32_t i = 0; i < 512; i += 16) {
            const __mmask16 up = _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(pTable + i), zero) &
                                 _mm512_cmplt_epi32_mask(_mm512_loadu_si512(pTable + 511 + i), zero);
            if (up != 0) {
                rise = i + __builtin_ctz(up);
                break;
            }
        }
        offset = (768 - rise) & 511;
        // Magnitude j is that of entry j - offset.
        const std::int32_t* pFirst = pTable + ((512 - offset) & 511);
        alignas(64) std::uint8_t magnitudes[256];
        for (int j = 0; j < 256; j += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(magnitudes + j),
                            _mm512_cvtepi32_epi8(_mm512_abs_epi32(_mm512_loadu_si512(pFirst + j))));
        for (int r = 0; r < 4; ++r) part[r] = _mm512_load_si512(magnitudes + 64 * r);
    }

    // Whether the table has the shape that fill relies on, so that at reads
    // every entry exactly.
    QEL_TARGET_AVX512 bool reads(const std::int32_t* pTable) const {
        const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i zero = _mm512_setzero_si512();
        for (std::int32_t i = 0; i < 512; i += 16) {
            const __m512i t = _mm512_loadu_si512(pTable + i);
            const __m512i k = _mm512_add_epi32(_mm512_set1_epi32(i + offset), lanes);
            const __mmask16 positive = _mm512_test_epi32_mask(k, _mm512_set1_epi32(256));
            const __mmask16 negative = static_cast<__mmask16>(~positive);
            if (_mm512_cmpgt_epi32_mask(t, zero) != positive || _mm512_cmplt_epi32_mask(t, zero) != negative ||
                _mm512_cmpgt_epi32_mask(_mm512_abs_epi32(t), _mm512_set1_epi32(255)) != 0 ||
                _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(pTable + i + 256), _mm512_sub_epi32(zero, t)) != 0)
                return false;
        }
        return true;
    }

    // |T[i]| for 32 words k = i + offset; only the low 8 bits of k are read.
    QEL_TARGET_AVX512 __m512i magnitude(__m512i k) const {
        const __mmask64 lowBytes = 0x5555555555555555ull;
        const __m512i first = _mm512_maskz_permutex2var_epi8(lowBytes, part[0], k, part[1]);
        const __m512i second = _mm512_maskz_permutex2var_epi8(lowBytes, part[2], k, part[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(k), first, second);
    }
    // T[i] for 32 words k = i + offset; only the low 9 bits of k are read.
    QEL_TARGET_AVX512 __m512i at(__m512i k) const {
        const __m512i m = magnitude(k);
        return _mm512_mask_sub_epi16(m, _mm512_testn_epi16_mask(k, _mm512_set1_epi16(256)),
                                     _mm512_setzero_si512(), m);
    }
};

// (w x w) >> 8 of waves -254 ... 254: the square fits 16 bits unsigned.
QEL_TARGET_AVX512 inline __m512i squareShift8Words(__m512i w) {
    return _mm512_srli_epi16(_mm512_mullo_epi16(w, w), 8);
}

// The Sin Mods modifications on 32 waves per register (each -254 ... 254).
QEL_TARGET_AVX512 inline void applySinModsWords(__m512i& w1, __m512i& w2, __m512i& w3, std::int32_t SM,
                                                bool chainProducts) {
    const auto square = squareShift8Words;
    const auto chain = avx512::productShift8Words;
    const bool chained = chainProducts && (SM & 8) != 0;
    if (SM & 1) w1 = square(w1);
    if (SM & 2)
        w2 = square(w2);
    else if (chained)
        w2 = chain(w1, w2);
    if (SM & 4)
        w3 = square(w3);
    else if (chained)
        w3 = chain(w2, w3);
}

// A kernel may draw whole rows itself, for values it keeps in registers along a
// row. It declares `static constexpr bool kDrawsRows = true;` and has
//   Avx512(const Frame&, const WaveFrame&, const WaveTables&);
//   void beginStrip(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);
//   template <int Bpp>
//   void drawRow(std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* pIn,
//                std::uint8_t* pOut);
// drawRow writes the effect bytes of columns x0 ... x1 - 1 of row y.
template <class Rules, int Bpp>
QEL_TARGET_AVX512 void runRowPassAvx512(typename Rules::Avx512& kernel, const EffectFrame& frame,
                                        std::int32_t y0, std::int32_t y1) {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        const std::int32_t x0 = strip.x0, x1 = strip.x1;
        kernel.beginStrip(x0, x1, strip.top, strip.bottom);
        const std::size_t start = strip.start;
        const std::uint8_t* pIn = frame.pInput + start;
        std::uint8_t* pOut = frame.pEffect + start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pIn += rowBytes, pOut += rowBytes)
            kernel.template drawRow<Bpp>(y, x0, x1, pIn, pOut);
    }
}

template <class Rules>
QEL_TARGET_AVX512 void drawPixelsAvx512(const typename Rules::Frame& own, const WaveFrame& waves,
                                        const WaveTables& tables, const WaveLookup& lookup,
                                        const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    // A kernel that draws whole rows with loads and stores of its own.
    if constexpr (requires { &Rules::Avx512::drawRows; }) {
        Rules::Avx512::drawRows(own, waves, tables, lookup, frame, y0, y1);
    } else if constexpr (requires { Rules::Avx512::kDrawsRows; }) {
        typename Rules::Avx512 kernel(own, waves, tables);
        if (frame.bytesPerPixel == 4)
            runRowPassAvx512<Rules, 4>(kernel, frame, y0, y1);
        else
            runRowPassAvx512<Rules, 3>(kernel, frame, y0, y1);
    } else {
        typename Rules::Avx512 kernel(own, waves, tables);
        const WaveLookupAvx512 vectorLookup(lookup);
        if (frame.bytesPerPixel == 4)
            runPixelPassAvx512<Rules, 4>(kernel, vectorLookup, frame, y0, y1);
        else
            runPixelPassAvx512<Rules, 3>(kernel, vectorLookup, frame, y0, y1);
    }
}

#endif
