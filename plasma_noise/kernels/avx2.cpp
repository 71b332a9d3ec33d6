// The plasma-noise pixel pass 32 pixels at a time (AVX2), byte for byte the
// scalar pass. What the coordinates take from the column alone (shift and
// displacement) is worked out once per strip, the row's part once per row.
// The four noise reads of a pixel are byte lookups by vpshufb wherever the
// reads of 32 pixels lie close together (SignedRows::window), as they do in runs of
// even brightness: T[U0 & 0xFFFF], which reads every 256th entry only, from a
// copy of those 256 entries, and the three terms from fNoiseBytes. Where the
// reads lie is mostly known before they are formed, from the least and
// greatest mx of the 32 pixels and bounds of their columns (Span). Elsewhere
// the 256 entries are read whole and the terms gathered. U and the noise
// indexes are formed in 32-bit lanes, the terms, the intensity and the pixel
// rule in 16-bit lanes, on byte planes.
#include <algorithm>

#include "plasma_noise/kernels/columns.h"
#include "plasma_noise/variation1.h"
#include "plasma_noise/variation2.h"

#if QEL_AVX_KERNELS
#include "framework/kernels/pixels_avx2.h"

namespace {

// The even and odd 32-bit lanes of a pair of registers make one register of
// words in avx2::kPlaneColumns order: lane k of the first gives word 2 k, of
// the second word 2 k + 1.
alignas(32) constexpr std::int32_t kPairColumns[2][8] = {{0, 2, 8, 10, 4, 6, 12, 14}, {1, 3, 9, 11, 5, 7, 13, 15}};

QEL_TARGET_AVX2 inline __m256i evenWordsOf(__m256i even, __m256i odd) {
    return _mm256_blend_epi16(even, _mm256_slli_epi32(odd, 16), 0xAA);
}

// A table of values of -255 ... 255 as noiseBytes lays it out, read with
// indexes taken modulo its period.
struct SignedRows {
    const std::uint8_t* pLow;    // entry i's low byte
    const std::uint8_t* pSteps;  // that byte xor-ed with entry i - 16's
    const std::uint8_t* pSigns;  // bit i & 7 of byte i / 8: entry i below 0
    std::uint32_t periodMask;    // the period less 1: 0xFF or 0xFFFF
    // Constants, read from here: the compiler would otherwise build them
    // afresh wherever it has no register left to keep them in.
    __m256i sixteen, low7, low4, low3, bitOf;

    QEL_TARGET_AVX2 SignedRows(const std::uint8_t* pBytes, std::int32_t count, std::int32_t period)
        : pLow(pBytes), pSteps(pBytes + count), pSigns(pBytes + 2 * count),
          periodMask(static_cast<std::uint32_t>(period - 1)), sixteen(_mm256_set1_epi8(16)),
          low7(_mm256_set1_epi8(0x7F)), low4(_mm256_set1_epi8(0x0F)), low3(_mm256_set1_epi8(7)),
          bitOf(_mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull))) {}

    // 0xFF where the entry at byte offset k (below 128) from `base` (a
    // multiple of 8) is below 0.
    QEL_TARGET_AVX2 __attribute__((always_inline)) __m256i negative(std::uint32_t base, __m256i k) const {
        const __m256i signs = _mm256_shuffle_epi8(avx2::sixteenBytes(pSigns + base / 8),
                                                  _mm256_and_si256(_mm256_srli_epi16(k, 3), low4));
        const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(k, low3));
        return _mm256_cmpeq_epi8(_mm256_and_si256(signs, bit), bit);
    }

    // The indexes of two registers of words, each below 256, as bytes: those
    // of a in the low half of each 128-bit lane, those of b in the high half.
    QEL_TARGET_AVX2 static __m256i bytes(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }

    // Back to words from the entries' low bytes and 0xFF where below 0.
    QEL_TARGET_AVX2 static void words(__m256i low, __m256i high, __m256i& valueA, __m256i& valueB) {
        valueA = _mm256_unpacklo_epi8(low, high);
        valueB = _mm256_unpackhi_epi8(low, high);
    }

    // The entries at the 32 word indexes a (pixels 0-15) and b (16-31), all
    // within 16 kRows entries from `base` (a multiple of 8), modulo 2^16. The
    // table holds 16 kRows + 8 entries past any index below its period,
    // which divides 2^16.
    template <int kRows>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void read(std::uint32_t base, __m256i a, __m256i b,
                                                             __m256i& valueA, __m256i& valueB) const {
        const __m256i start = avx2::words(base);
        readOffsets<kRows>(base, _mm256_sub_epi16(a, start), _mm256_sub_epi16(b, start), valueA, valueB);
    }
    // As read, from the indexes less `base`.
    template <int kRows>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void readOffsets(std::uint32_t base, __m256i offsetA,
                                                                    __m256i offsetB, __m256i& valueA,
                                                                    __m256i& valueB) const {
        static_assert(kRows == 2 || kRows == 4 || kRows == 8);
        __m256i k[1] = {bytes(offsetA, offsetB)};
        const std::uint32_t entry = base & periodMask;
        const __m256i high = negative(entry, k[0]);
        avx2::readRows<kRows>(pLow, pSteps, entry, k, sixteen);
        words(k[0], high, valueA, valueB);
    }

    // As read, from the multiple of 8 below the least index, where the
    // indexes lie within the window; false, and nothing read, where they do not.
    template <int kRows>
    QEL_TARGET_AVX2 __attribute__((always_inline)) bool window(__m256i a, __m256i b, __m256i& valueA,
                                                               __m256i& valueB) const {
        constexpr int kWidthBits = kRows == 2 ? 5 : kRows == 4 ? 6 : 7;  // 16 kRows entries
        const __m256i least = _mm256_min_epu16(a, b);
        const __m128i least8 = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
        const auto base = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(least8))) & 0xFFF8u;
        const __m256i start = avx2::words(base);
        const __m256i offsetA = _mm256_sub_epi16(a, start), offsetB = _mm256_sub_epi16(b, start);
        const __m256i beyond = _mm256_srli_epi16(_mm256_or_si256(offsetA, offsetB), kWidthBits);
        if (!_mm256_testz_si256(beyond, beyond)) return false;
        readOffsets<kRows>(base, offsetA, offsetB, valueA, valueB);
        return true;
    }

    // The entries at the 32 word indexes a and b of a table of period 256.
    QEL_TARGET_AVX2 __attribute__((always_inline)) void all(__m256i a, __m256i b, __m256i& valueA,
                                                            __m256i& valueB) const {
        const __m256i lowByte = _mm256_set1_epi16(0x00FF);
        __m256i j[1] = {bytes(_mm256_and_si256(a, lowByte), _mm256_and_si256(b, lowByte))};
        const __m256i k = _mm256_and_si256(j[0], low7);
        const __m256i high = _mm256_blendv_epi8(negative(0, k), negative(128, k), j[0]);
        avx2::readTable256(pLow, pSteps, j, sixteen, low7);
        words(j[0], high, valueA, valueB);
    }
};

// Where the 32 reads of a table for one step lie, from bounds of their
// indexes: the multiple of 8 below the least, and whether the greatest lies
// within 16 kRows entries of it. Worked out from the step's least and
// greatest mx before any read, it spares the search for the least index.
struct Span {
    std::uint32_t base;
    bool fits;
};

template <int kRows>
Span spanOf(std::int64_t least, std::int64_t greatest) {
    const std::int64_t base = least & ~std::int64_t{7};
    return {static_cast<std::uint32_t>(base), greatest - base < 16 * kRows};
}

// The noise indexes floor(d c / 1024) + a, modulo 2^16, of the coordinates c
// from lo to hi: bits 10 to 25 of d c are those of the product modulo 2^32,
// whatever multiple of 2^32 separates c from the coordinate's 32-bit form.
template <int kRows>
Span noiseSpan(std::int64_t d, std::int64_t a, std::int64_t lo, std::int64_t hi) {
    const std::int64_t first = ((d * lo) >> 10) + a, last = ((d * hi) >> 10) + a;
    return first <= last ? spanOf<kRows>(first, last) : spanOf<kRows>(last, first);
}

// The least and greatest of 32 words of 0 ... 255.
QEL_TARGET_AVX2 inline void wordBounds(const __m256i w[2], std::int32_t& least, std::int32_t& greatest) {
    const __m256i low = _mm256_min_epu16(w[0], w[1]), high = _mm256_max_epu16(w[0], w[1]);
    const __m128i low8 = _mm_min_epu16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i high8 = _mm_max_epu16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    least = _mm_cvtsi128_si32(_mm_minpos_epu16(low8)) & 0xFF;
    greatest = 255 - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high8, _mm_set1_epi16(0xFF)))) & 0xFF);
}

QEL_TARGET_AVX2 inline __m256i lanesAt(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The least and greatest of eight 32-bit lanes.
QEL_TARGET_AVX2 inline std::int32_t leastOf(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}
QEL_TARGET_AVX2 inline std::int32_t greatestOf(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}

// (q x q) >> 8 of words q in -255 ... 255: the square fits 16 unsigned bits.
QEL_TARGET_AVX2 inline __m256i squareWords(__m256i q) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(q, q), 8);
}

// The entries T[256 k] as noiseBytes of 256 entries and enough past them for a window.
inline constexpr std::int32_t kSampledEntries = 256 + 128;

template <class Variation, bool AddMode>
struct NoiseKernelAvx2 {
    const NoiseFrame& f;
    NoiseKernelState& state;
    const std::int32_t* T;
    const SignedRows noise;
    std::int32_t x0;
    std::int32_t SM;
    __m256i d1, d2, d3;  // 64 D_k
    __m256i A1, A2, A3;  // A_k << 16
    __m256i rowV;        // the current row's part of V
    __m256i lowByte, lowWord;  // 0x00FF in words, 0xFFFF in 32-bit lanes
    NoiseColumns scratch;
    // The strip's columns: the low 16 bits of x + shift in the order of the
    // words, U less 256 mx and T[U0 & 0xFFFF] in that of kPairColumns.
    alignas(32) std::int16_t columnIndex[kStripWidth];
    alignas(32) std::int32_t columnU[kStripWidth];
    std::uint8_t sampledBytes[3 * kSampledEntries];
    const SignedRows sampled;
    // For Span: the frame's constants, the least and greatest of the 256
    // and of each block of 32 columns' shifted and U, and the row's V.
    std::int64_t D[3], A[3];
    std::int32_t sampledLeast, sampledGreatest;
    std::int32_t shiftedLeast[kStripWidth / 32 + 1], shiftedGreatest[kStripWidth / 32 + 1];
    std::int32_t uLeast[kStripWidth / 32 + 1], uGreatest[kStripWidth / 32 + 1];
    std::int32_t rowVValue;

    QEL_TARGET_AVX2 NoiseKernelAvx2(const NoiseFrame& frame, NoiseKernelState& kernelState)
        : f(frame), state(kernelState), T(frame.pNoise), noise(frame.pNoiseBytes, kNoiseBytesEntries, kNoiseTableSize),
          x0(0), SM(frame.v.SM), rowV(_mm256_setzero_si256()), lowByte(_mm256_set1_epi16(0x00FF)),
          lowWord(_mm256_set1_epi32(0xFFFF)), sampled(sampledBytes, kSampledEntries, 256) {
        const NoiseFrameValues& v = frame.v;
        const auto u = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
        d1 = _mm256_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[0])));
        d2 = _mm256_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[1])));
        d3 = _mm256_set1_epi32(static_cast<std::int32_t>(64u * u(v.D[2])));
        A1 = _mm256_set1_epi32(static_cast<std::int32_t>(u(v.A[0]) << 16));
        A2 = _mm256_set1_epi32(static_cast<std::int32_t>(u(v.A[1]) << 16));
        A3 = _mm256_set1_epi32(static_cast<std::int32_t>(u(v.A[2]) << 16));
        std::int32_t every256th[256];
        for (int k = 0; k < 256; ++k) every256th[k] = T[256 * k];
        noiseBytes(every256th, 256, kSampledEntries, sampledBytes);
        sampledLeast = *std::min_element(every256th, every256th + 256);
        sampledGreatest = *std::max_element(every256th, every256th + 256);
        for (int k = 0; k < 3; ++k) {
            D[k] = v.D[k];
            A[k] = v.A[k];
        }
        rowVValue = 0;
    }

    // Every band redoes this, so it is kept to a few instructions per column.
    QEL_TARGET_AVX2 void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        const NoiseColumns& columns = stripColumns<Variation>(f, state, strip.x0, strip.x1, scratch);
        for (std::int32_t i = 0, n = 0; i < strip.x1 - strip.x0; i += 32, ++n) {
            // Bounds over all 32 lanes, the spare ones of a last step included.
            __m256i shiftedLow = lanesAt(columns.shifted + i), shiftedHigh = shiftedLow;
            __m256i uLow = lanesAt(columns.u + i), uHigh = uLow;
            for (int h = 0; h < 2; ++h) {
                const std::int32_t at = i + 16 * h;
                const __m256i shifted[2] = {lanesAt(columns.shifted + at), lanesAt(columns.shifted + at + 8)};
                const __m256i u[2] = {lanesAt(columns.u + at), lanesAt(columns.u + at + 8)};
                // Columns 0-7 packed with 8-15 are in the order of kPlaneColumns,
                _mm256_store_si256(reinterpret_cast<__m256i*>(columnIndex + at),
                                   _mm256_packus_epi32(_mm256_and_si256(shifted[0], lowWord),
                                                       _mm256_and_si256(shifted[1], lowWord)));
                // and their even and odd lanes in that of kPairColumns.
                const __m256 even = _mm256_castsi256_ps(u[0]), odd = _mm256_castsi256_ps(u[1]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(columnU + at),
                                   _mm256_castps_si256(_mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0))));
                _mm256_store_si256(reinterpret_cast<__m256i*>(columnU + at + 8),
                                   _mm256_castps_si256(_mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1))));
                for (int e = 0; e < 2; ++e) {
                    shiftedLow = _mm256_min_epi32(shiftedLow, shifted[e]);
                    shiftedHigh = _mm256_max_epi32(shiftedHigh, shifted[e]);
                    uLow = _mm256_min_epi32(uLow, u[e]);
                    uHigh = _mm256_max_epi32(uHigh, u[e]);
                }
            }
            shiftedLeast[n] = leastOf(shiftedLow);
            shiftedGreatest[n] = greatestOf(shiftedHigh);
            uLeast[n] = leastOf(uLow);
            uGreatest[n] = greatestOf(uHigh);
        }
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        rowVValue = static_cast<std::int32_t>(rowCoordinate<Variation>(f, static_cast<std::uint32_t>(y)));
        rowV = _mm256_set1_epi32(rowVValue);
    }

    // The noise index is the high word of 64 D x coordinate + (A << 16).
    QEL_TARGET_AVX2 static __m256i noiseIndexes(__m256i d64, __m256i coordinate, __m256i offset16) {
        return _mm256_add_epi32(_mm256_mullo_epi32(d64, coordinate), offset16);
    }

    // T at the indexes in the high words of 32 pixels' 32-bit lanes, [h][e] of
    // kPairColumns, as the words of pixels 0-15 and 16-31.
    template <int kRows>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void terms(const __m256i (&index)[2][2], Span span,
                                                              __m256i (&q)[2]) const {
        __m256i words[2];
        for (int h = 0; h < 2; ++h)
            words[h] = _mm256_blend_epi16(_mm256_srli_epi32(index[h][0], 16), index[h][1], 0xAA);
        if (span.fits) {
            noise.read<kRows>(span.base, words[0], words[1], q[0], q[1]);
            return;
        }
        if (noise.window<kRows>(words[0], words[1], q[0], q[1])) return;
        for (int h = 0; h < 2; ++h)
            q[h] = evenWordsOf(avx2::gather(T, _mm256_srli_epi32(index[h][0], 16)),
                               avx2::gather(T, _mm256_srli_epi32(index[h][1], 16)));
    }

    // |f1 + w f2 + f3| of the 32 pixels at column i of the strip, as words,
    // from their brightest bytes.
    QEL_TARGET_AVX2 __attribute__((always_inline)) void intensity(std::int32_t i, const __m256i mx[2],
                                                                  __m256i I[2]) const {
        std::int32_t mxLeast, mxGreatest;
        wordBounds(mx, mxLeast, mxGreatest);
        const std::int32_t step = i / 32;
        // T[U0 & 0xFFFF] is entry (x + shift + mx) & 255 of the 256; a
        // window of them may run on past the 256th.
        __m256i s[2], k[2];
        for (int h = 0; h < 2; ++h)
            k[h] = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(columnIndex + i + 16 * h)),
                                    mx[h]);
        const Span sampledSpan = spanOf<4>(std::int64_t{shiftedLeast[step]} + mxLeast,
                                           std::int64_t{shiftedGreatest[step]} + mxGreatest);
        if (sampledSpan.fits)
            sampled.read<4>(sampledSpan.base, k[0], k[1], s[0], s[1]);
        else if (!sampled.window<4>(k[0], k[1], s[0], s[1]))
            sampled.all(k[0], k[1], s[0], s[1]);
        __m256i i1[2][2], i2[2][2], i3[2][2];
        for (int h = 0; h < 2; ++h) {
            // Even and odd words to 32-bit lanes: mx unsigned, s signed.
            const __m256i mx256[2] = {_mm256_slli_epi32(_mm256_and_si256(mx[h], lowWord), 8),
                                      _mm256_slli_epi32(_mm256_srli_epi32(mx[h], 16), 8)};
            const __m256i S[2] = {_mm256_srai_epi32(_mm256_slli_epi32(s[h], 16), 16), _mm256_srai_epi32(s[h], 16)};
            for (int e = 0; e < 2; ++e) {
                const __m256i columnPart =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(columnU + i + 16 * h + 8 * e));
                const __m256i u = _mm256_add_epi32(_mm256_add_epi32(columnPart, mx256[e]), S[e]);
                const __m256i v = _mm256_add_epi32(rowV, mx256[e]);
                i1[h][e] = noiseIndexes(d1, u, A1);
                i2[h][e] = noiseIndexes(d2, _mm256_add_epi32(_mm256_srli_epi32(u, 2), v), A2);
                i3[h][e] = noiseIndexes(d3, v, A3);
            }
        }
        // Bounds of the step's U and V as whole numbers: U is the column's
        // part, 256 mx and one of the 256.
        const std::int64_t uLow = std::int64_t{uLeast[step]} + 256 * mxLeast + sampledLeast;
        const std::int64_t uHigh = std::int64_t{uGreatest[step]} + 256 * mxGreatest + sampledGreatest;
        const std::int64_t vLow = std::int64_t{rowVValue} + 256 * mxLeast;
        const std::int64_t vHigh = std::int64_t{rowVValue} + 256 * mxGreatest;
        // Term 1 moves about D1 / 4 entries a column, term 2 about D2 / 16,
        // term 3 only with the brightness.
        __m256i f1[2], f2[2], f3[2];
        terms<8>(i1, noiseSpan<8>(D[0], A[0], uLow, uHigh), f1);
        // U >>> 2 of a U below 0 is U >> 2 plus 2^30, which D2 moves past bit 25.
        terms<4>(i2, noiseSpan<4>(D[1], A[1], (uLow >> 2) + vLow, (uHigh >> 2) + vHigh), f2);
        terms<2>(i3, noiseSpan<2>(D[2], A[2], vLow, vHigh), f3);
        for (int h = 0; h < 2; ++h) {
            if (SM & 1) f1[h] = squareWords(f1[h]);
            if (SM & 2) f2[h] = squareWords(f2[h]);
            if (SM & 4) f3[h] = squareWords(f3[h]);
            if (Variation::kTerm2Weight == 2) f2[h] = _mm256_add_epi16(f2[h], f2[h]);
            I[h] = _mm256_abs_epi16(_mm256_add_epi16(_mm256_add_epi16(f1[h], f2[h]), f3[h]));
        }
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __attribute__((always_inline)) void block(std::int32_t x, const std::uint8_t* pIn,
                                                              std::uint8_t* pOut) const {
        avx2::Planes<Bpp> planes = avx2::loadPlanes<Bpp>(pIn);
        __m256i mx[2], I[2];
        for (int h = 0; h < 2; ++h)
            mx[h] = _mm256_max_epu16(_mm256_max_epu16(planes.byte[0][h], planes.byte[1][h]), planes.byte[2][h]);
        intensity(x - x0, mx, I);
        // (b << 8) x I >> 16 is (b x I) >> 8, held at 255 by the store; b + I wraps to its low byte.
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < Bpp; ++k)
                planes.byte[k][h] =
                    AddMode ? _mm256_and_si256(_mm256_add_epi16(planes.byte[k][h], I[h]), lowByte)
                            : _mm256_mulhi_epu16(_mm256_slli_epi16(planes.byte[k][h], 8), I[h]);
        avx2::storePlanes<Bpp>(pOut, planes);
    }
};

static_assert(16 * 8 + 8 <= kNoiseWordsPadding, "a window reads up to 136 entries past its least index");
static_assert(16 * 4 + 8 <= kSampledEntries - 256, "likewise in the 256");

template <class Variation, bool AddMode>
QEL_TARGET_AVX2 void noiseStripsAvx2(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                     std::int32_t y0, std::int32_t y1) {
    NoiseKernelAvx2<Variation, AddMode> kernel(f, state);
    avx2::drawBlocks(kernel, frame, y0, y1);
}

template <class Variation>
QEL_TARGET_AVX2 void noiseRowsAvx2(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                   std::int32_t y0, std::int32_t y1) {
    if (f.v.bleed)
        noiseStripsAvx2<Variation, true>(f, state, frame, y0, y1);
    else
        noiseStripsAvx2<Variation, false>(f, state, frame, y0, y1);
}

}  // namespace

template <class Variation>
NoiseRowsKernel noiseKernelAvx2() {
    return noiseRowsAvx2<Variation>;
}
template NoiseRowsKernel noiseKernelAvx2<NoiseVariation1>();
template NoiseRowsKernel noiseKernelAvx2<NoiseVariation2>();

#endif
