// The plasma-noise pixel pass 32 pixels at a time (AVX-512), byte for byte
// the scalar pass. Beside the column values of the AVX2 pass it removes two of
// the four noise reads from memory: T[U0 & 0xFFFF] comes from a 256-entry
// copy held in registers, and term 3, which depends on the row and mx alone,
// from a 256-entry table built once per row (for rows wide enough to repay
// it), both read by register permutes. Terms 1 and 2 are read from a 16-bit
// copy of the noise table by loads and permutes wherever 32 pixels' reads fall
// within a window or two, and gathered otherwise. The terms, the intensity
// and the pixel rule run in 16-bit lanes, 32 per register.
#include "plasma_noise/kernels/columns.h"
#include "plasma_noise/variation1.h"
#include "plasma_noise/variation2.h"

#if QEL_AVX_KERNELS
#include "framework/kernels/pixels_avx512.h"

QEL_AVX512_WARNINGS_BEGIN

static_assert(kNoiseWordsPadding >= 255, "avx512::tableWords reads up to 255 entries past the end");

namespace {

// Frames at least this wide read term 3 from a per-row table.
inline constexpr std::int32_t kNoiseRowTableWidth = 256;

// 256 values of -32768 ... 32767 read for 32 word indexes at once; bits of the
// index above 7 are ignored.
struct NoiseTable256 {
    alignas(64) std::int16_t entries[256];

    QEL_TARGET_AVX512 __attribute__((always_inline)) __m512i words(__m512i index) const {
        return avx512::words256(entries, index);
    }
};

namespace noise512 {

// Bits 10 to 25 of d x coordinate, plus the offset, modulo 2^16, in the high
// half of each lane: with the multiplier 64 d the bits land at 16 to 31, and
// the offset goes in above them.
QEL_TARGET_AVX512 inline __m512i indexHigh(__m512i d64, __m512i coordinate, __m512i offset16) {
    return _mm512_add_epi32(_mm512_mullo_epi32(d64, coordinate), offset16);
}

// (q x q) >> 8 of words q in -255 ... 255: the square fits 16 unsigned bits.
QEL_TARGET_AVX512 inline __m512i squareWords(__m512i q) {
    return _mm512_srli_epi16(_mm512_mullo_epi16(q, q), 8);
}

}  // namespace noise512

template <class Variation, bool AddMode, bool RowTable>
struct NoiseKernelAvx512 {
    const NoiseFrame& f;
    NoiseKernelState& state;
    const std::int32_t* T;
    const std::int16_t* T16;           // T as words, the first entries repeated after the end
    const std::int32_t* pColumnU;      // NoiseColumns::u of the strip
    std::int32_t x0;
    std::int32_t SM;
    bool weight2;
    __m512i d1, d2, d3;  // 64 D_k
    __m512i A1, A2, A3;  // A_k << 16
    NoiseTable256 sampled;  // T[256 k]
    NoiseTable256 term3;    // the current row's f3 for each mx
    __m512i rowV;           // the current row's part of V
    NoiseColumns scratch;
    // The low 16 bits of x + shift, from the strip's first column.
    alignas(64) std::int16_t columnIndex[kStripWidth + 32];

    QEL_TARGET_AVX512 NoiseKernelAvx512(const NoiseFrame& frame, NoiseKernelState& kernelState)
        : f(frame), state(kernelState), T(frame.pNoise), T16(frame.pNoiseWords), pColumnU(nullptr), x0(0),
          SM(frame.v.SM), weight2(Variation::kTerm2Weight == 2) {
        const NoiseFrameValues& v = frame.v;
        const auto u = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
        d1 = _mm512_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[0])));
        d2 = _mm512_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[1])));
        d3 = _mm512_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[2])));
        A1 = _mm512_set1_epi32(static_cast<std::int32_t>(u(v.A[0]) << 16));
        A2 = _mm512_set1_epi32(static_cast<std::int32_t>(u(v.A[1]) << 16));
        A3 = _mm512_set1_epi32(static_cast<std::int32_t>(u(v.A[2]) << 16));
        for (int k = 0; k < 256; ++k) sampled.entries[k] = static_cast<std::int16_t>(T[256 * k]);
        rowV = _mm512_setzero_si512();
    }

    QEL_TARGET_AVX512 void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        const NoiseColumns& columns = stripColumns<Variation>(f, state, strip.x0, strip.x1, scratch);
        pColumnU = columns.u;
        for (std::int32_t i = 0; i < strip.x1 - strip.x0 + 32; ++i)
            columnIndex[i] = static_cast<std::int16_t>(columns.shifted[i]);
    }

    QEL_TARGET_AVX512 void beginRow(std::int32_t y) {
        rowV = _mm512_set1_epi32(static_cast<std::int32_t>(rowCoordinate<Variation>(f, static_cast<std::uint32_t>(y))));
        if constexpr (RowTable) fillTerm3();
    }

    // f3 of mx = 0 ... 255 for the current row.
    QEL_TARGET_AVX512 void fillTerm3() {
        const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        for (int m = 0; m < 256; m += 32) {
            const __m512i mx = _mm512_add_epi32(_mm512_set1_epi32(m), lane);
            const __m512i v0 = _mm512_add_epi32(rowV, _mm512_slli_epi32(mx, 8));
            const __m512i v1 = _mm512_add_epi32(v0, _mm512_set1_epi32(16 * 256));
            __m512i f = avx512::tableWords(T16, T, avx512::oddWords(noise512::indexHigh(d3, v0, A3),
                                                                     noise512::indexHigh(d3, v1, A3)));
            if (SM & 4) f = noise512::squareWords(f);
            _mm512_store_si512(term3.entries + m, f);
        }
    }

    // The high halves of the noise indexes of sixteen pixels: U, then terms 1,
    // 2 and, without the row table, 3.
    QEL_TARGET_AVX512 __attribute__((always_inline)) void indexes(__m512i columnU, __m512i mx, __m512i s,
                                                                  __m512i& i1, __m512i& i2, __m512i& i3) const {
        const __m512i mx256 = _mm512_slli_epi32(mx, 8);
        const __m512i u = _mm512_add_epi32(_mm512_add_epi32(columnU, mx256), s);
        const __m512i v = _mm512_add_epi32(rowV, mx256);
        i1 = noise512::indexHigh(d1, u, A1);
        i2 = noise512::indexHigh(d2, _mm512_add_epi32(_mm512_srli_epi32(u, 2), v), A2);
        if constexpr (!RowTable) i3 = noise512::indexHigh(d3, v, A3);
    }

    // |f1 + w f2 + f3| of the 32 pixels from column x as words, from their
    // brightest bytes.
    QEL_TARGET_AVX512 __attribute__((always_inline)) __m512i intensity(std::int32_t x, __m512i mxWords) const {
        const std::int32_t* pU = pColumnU + (x - x0);
        const __m512i index = _mm512_loadu_si512(columnIndex + (x - x0));
        const __m512i columnU0 = _mm512_loadu_si512(pU);
        const __m512i columnU1 = _mm512_loadu_si512(pU + 16);
        const __m512i mx0 = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(mxWords));
        const __m512i mx1 = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(mxWords, 1));
        const __m512i s = sampled.words(_mm512_add_epi16(mxWords, index));
        __m512i i1a, i2a, i3a, i1b, i2b, i3b;
        indexes(columnU0, mx0, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(s)), i1a, i2a, i3a);
        indexes(columnU1, mx1, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(s, 1)), i1b, i2b, i3b);
        __m512i f1 = avx512::tableWords(T16, T, avx512::oddWords(i1a, i1b));
        __m512i f2 = avx512::tableWords(T16, T, avx512::oddWords(i2a, i2b));
        __m512i f3;
        if constexpr (RowTable) {
            f3 = term3.words(mxWords);
        } else {
            f3 = avx512::tableWords(T16, T, avx512::oddWords(i3a, i3b));
            if (SM & 4) f3 = noise512::squareWords(f3);
        }
        if (SM & 1) f1 = noise512::squareWords(f1);
        if (SM & 2) f2 = noise512::squareWords(f2);
        if (weight2) f2 = _mm512_add_epi16(f2, f2);
        return _mm512_abs_epi16(_mm512_add_epi16(_mm512_add_epi16(f1, f2), f3));
    }

    // The 32 pixels from column x, as byte planes.
    template <int Bpp>
    QEL_TARGET_AVX512 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                                 std::uint8_t* pOut) const {
        avx512::Planes<Bpp> planes = avx512::loadPlanes<Bpp>(pIn);
        const __m512i mxWords = _mm512_max_epu16(_mm512_max_epu16(planes.byte[0], planes.byte[1]), planes.byte[2]);
        const __m512i I = intensity(x, mxWords);
        // (b << 8) x I >> 16 is (b x I) >> 8; b + I wraps to its low byte.
        for (int k = 0; k < Bpp; ++k)
            planes.byte[k] = AddMode ? _mm512_and_si512(_mm512_add_epi16(planes.byte[k], I), _mm512_set1_epi16(255))
                                     : _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_slli_epi16(planes.byte[k], 8), I),
                                                        _mm512_set1_epi16(255));
        avx512::storePlanes<Bpp>(pOut, planes);
    }
};

template <class Variation, bool AddMode, bool RowTable>
QEL_TARGET_AVX512 void noiseStripsAvx512(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                         std::int32_t y0, std::int32_t y1) {
    NoiseKernelAvx512<Variation, AddMode, RowTable> kernel(f, state);
    avx512::drawStrips(kernel, frame, y0, y1);
}

template <class Variation>
QEL_TARGET_AVX512 void noiseRowsAvx512(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                       std::int32_t y0, std::int32_t y1) {
    const bool rowTable = frame.width >= kNoiseRowTableWidth;
    if (f.v.bleed) {
        if (rowTable)
            noiseStripsAvx512<Variation, true, true>(f, state, frame, y0, y1);
        else
            noiseStripsAvx512<Variation, true, false>(f, state, frame, y0, y1);
    } else {
        if (rowTable)
            noiseStripsAvx512<Variation, false, true>(f, state, frame, y0, y1);
        else
            noiseStripsAvx512<Variation, false, false>(f, state, frame, y0, y1);
    }
}

}  // namespace

template <class Variation>
NoiseRowsKernel noiseKernelAvx512() {
    return noiseRowsAvx512<Variation>;
}
template NoiseRowsKernel noiseKernelAvx512<NoiseVariation1>();
template NoiseRowsKernel noiseKernelAvx512<NoiseVariation2>();

QEL_AVX512_WARNINGS_END

#endif
