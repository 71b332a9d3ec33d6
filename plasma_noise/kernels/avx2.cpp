// The plasma-noise pixel pass eight pixels at a time (AVX2), byte for byte
// the scalar pass. What the coordinates take from the column alone (shift and
// displacement) is worked out once per strip, the row's part once per row,
// and T[U0 & 0xFFFF], which reads every 256th entry only, comes from a
// 256-entry copy that stays in the nearest cache.
#include "plasma_noise/kernels/columns.h"
#include "plasma_noise/variation1.h"
#include "plasma_noise/variation2.h"

#if QEL_AVX_KERNELS
#include "framework/kernels/pixels_avx2.h"

namespace {

template <class Variation>
struct NoiseKernelAvx2 {
    const NoiseFrame& f;
    NoiseKernelState& state;
    const std::int32_t* T;
    std::int32_t sampled[256];         // T[256 k]
    const NoiseColumns* pColumns;      // from the strip's first column
    std::int32_t x0;
    std::int32_t d1, d2, d3;
    std::int32_t A1, A2, A3;
    std::int32_t SM;
    bool addMode;
    __m256i rowV;  // the current row's part of V
    NoiseColumns scratch;

    QEL_TARGET_AVX2 NoiseKernelAvx2(const NoiseFrame& frame, NoiseKernelState& kernelState)
        : f(frame), state(kernelState), T(frame.pNoise), pColumns(nullptr), x0(0), d1(frame.v.D[0]),
          d2(frame.v.D[1]), d3(frame.v.D[2]), A1(frame.v.A[0]), A2(frame.v.A[1]), A3(frame.v.A[2]),
          SM(frame.v.SM), addMode(frame.v.bleed), rowV(_mm256_setzero_si256()) {
        for (int k = 0; k < 256; ++k) sampled[k] = T[256 * k];
    }

    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        pColumns = &stripColumns<Variation>(f, state, strip.x0, strip.x1, scratch);
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        rowV = _mm256_set1_epi32(static_cast<std::int32_t>(rowCoordinate<Variation>(f, static_cast<std::uint32_t>(y))));
    }

    QEL_TARGET_AVX2 static __m256i index(std::int32_t d, __m256i coordinate, std::int32_t offset) {
        const __m256i product = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(d), coordinate), 10);
        return _mm256_and_si256(_mm256_add_epi32(product, _mm256_set1_epi32(offset)), _mm256_set1_epi32(0xFFFF));
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i mx = avx2::maxOfThree(in);
        const __m256i mx256 = _mm256_slli_epi32(mx, 8);
        const __m256i k = _mm256_and_si256(
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pColumns->shifted + (x - x0))), mx),
            _mm256_set1_epi32(0xFF));
        const __m256i u = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pColumns->u + (x - x0))), mx256),
            avx2::gather(sampled, k));
        const __m256i v = _mm256_add_epi32(rowV, mx256);
        const __m256i diagonal = _mm256_add_epi32(_mm256_srli_epi32(u, 2), v);
        __m256i f1 = avx2::gather(T, index(d1, u, A1));
        __m256i f2 = avx2::gather(T, index(d2, diagonal, A2));
        __m256i f3 = avx2::gather(T, index(d3, v, A3));
        if (SM & 1) f1 = avx2::productShift8(f1, f1);
        if (SM & 2) f2 = avx2::productShift8(f2, f2);
        if (SM & 4) f3 = avx2::productShift8(f3, f3);
        if (Variation::kTerm2Weight == 2) f2 = _mm256_slli_epi32(f2, 1);
        const __m256i I = _mm256_abs_epi32(_mm256_add_epi32(_mm256_add_epi32(f1, f2), f3));
        if (addMode) return _mm256_add_epi8(in, avx2::bytesOf(I));
        // min((b x I) >> 8, 255): (b << 8) x I >> 16 is the high half of a 16-bit product.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo =
            _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_unpacklo_epi8(in, zero), 8), avx2::wordsLo(I));
        const __m256i hi =
            _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_unpackhi_epi8(in, zero), 8), avx2::wordsHi(I));
        return _mm256_packus_epi16(lo, hi);
    }
};

template <class Variation>
QEL_TARGET_AVX2 void noiseRowsAvx2(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                   std::int32_t y0, std::int32_t y1) {
    NoiseKernelAvx2<Variation> kernel(f, state);
    avx2::drawStrips(kernel, frame, y0, y1);
}

}  // namespace

const NoiseKernels gNoiseAvx2{{noiseRowsAvx2<NoiseVariation1>, noiseRowsAvx2<NoiseVariation2>}};

#endif
