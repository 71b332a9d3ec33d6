// The plasma variations' kernels (SSE2), byte for byte the rules of
// plasma/variationN.h, four pixels at a time: variations 1 to 3, whose waves
// are read from tables of a strip's columns and rows. Variations 4 and 5 warp
// their coordinates per pixel; without gathers or byte shuffles SSE2 reads
// their waves little faster than the scalar pass, and they have no kernel here.
#include <climits>

#include "framework/kernels/pixels_sse2.h"
#include "plasma/variation1.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"

#if QEL_SSE2_KERNELS

namespace {

// (b x scale) >> 9 + base for every byte b of each pixel, held at 255, for a
// pixel's scale (0 ... 762) and base (0 ... 127) in its lane.
inline __m128i scaleBytes(__m128i in, __m128i scale, __m128i base) {
    // (b << 7) x scale >> 16 is (b x scale) >> 9, in 16-bit lanes; the pack holds it at 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(
        _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpacklo_epi8(in, zero), 7), sse2::wordsLo(scale)), sse2::wordsLo(base));
    const __m128i hi = _mm_add_epi16(
        _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpackhi_epi8(in, zero), 7), sse2::wordsHi(scale)), sse2::wordsHi(base));
    return _mm_packus_epi16(lo, hi);
}

// The frame's lookup and the grid X = xBase + 256 x, Y = yBase + 256 y.
struct GridWaves {
    WaveLookup lookup;
    std::int32_t xBase, yBase;
    std::int32_t x0 = 0, y0 = 0;  // the strip's first column and row

    GridWaves(const PlasmaFrame& f, bool chainProducts)
        : lookup(makeWaveLookup(f.waves, f.pSin, chainProducts)), xBase(wrapAdd(f.waves.OX, 1)),
          yBase(wrapAdd(f.waves.OY, 1)) {}

    // The wave of table index (sum >> 10) + phase (the table repeats every 512
    // entries), squared where its Sin Mods bit says so.
    std::int32_t wave(std::uint32_t sum, std::uint32_t phase, std::int32_t squareBit) const {
        const std::int32_t w = lookup.pSin[((sum >> 10) + phase) & 0x1FFu];
        return (lookup.SM & squareBit) != 0 ? (w * w) >> 8 : w;
    }
};

// The waves of variations 1 and 2 as their AVX2 kernels read them (see
// SeparableWaves in avx2.cpp): wave 1 per column of a strip, wave 3 per row,
// wave 2 along x + 3y where no coordinate of the strip wraps or is 0, and per
// pixel from a column and a row term elsewhere. What is read per column or
// row is read with scalar code.
struct SeparableWaves : GridWaves {
    bool alongDiagonal;         // wave 2 from wave2[x - x0 + 3 (y - y0)]
    std::int32_t rowOffset;     // 3 (y - y0) of the current row
    std::uint32_t rowTerm;      // Y x D2 of the current row
    __m128i w3;
    alignas(16) std::int32_t wave1[kStripWidth + 4];
    alignas(16) std::uint32_t columnTerm[kStripWidth + 4];  // (X / 3) x D2
    alignas(16) std::int32_t wave2[kStripWidth + 3 * kStripRows + 4];

    // Variations 1 and 2 honour no chain products.
    explicit SeparableWaves(const PlasmaFrame& f)
        : GridWaves(f, false), alongDiagonal(false), rowOffset(0), rowTerm(0), w3(_mm_setzero_si128()) {}

    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        y0 = strip.top;
        // On to the spare lanes of the row's last step.
        for (std::int32_t x = strip.x0; x < strip.x1 + 3; ++x) {
            std::int32_t X = wrapAdd(xBase, wrapMul(256, x));
            if (X == 0) X = 1;
            wave1[x - x0] = wave(lookup.d1 * static_cast<std::uint32_t>(X), lookup.phase1, 1);
            columnTerm[x - x0] = static_cast<std::uint32_t>(X / 3) * lookup.d2;
        }
        // Every X = xBase + 256 k and Y of the strip positive and unwrapped.
        const std::int64_t lastK =
            static_cast<std::int64_t>(strip.x1) + 3 + 3 * static_cast<std::int64_t>(strip.bottom - 1);
        alongDiagonal = xBase >= 1 && yBase >= 1 && xBase + 256 * lastK <= INT32_MAX &&
                        yBase + 256 * static_cast<std::int64_t>(strip.bottom) <= INT32_MAX;
        if (!alongDiagonal) return;
        const std::int32_t firstK = strip.x0 + 3 * strip.top;
        for (std::int32_t k = firstK; k < lastK; ++k) {
            const std::int32_t X = xBase + 256 * k;
            wave2[k - firstK] = wave(static_cast<std::uint32_t>(X / 3 + yBase) * lookup.d2, lookup.phase2, 2);
        }
    }

    void beginRow(std::int32_t y) {
        std::int32_t Y = wrapAdd(yBase, wrapMul(256, y));
        if (Y == 0) Y = 1;
        w3 = _mm_set1_epi32(wave(lookup.d3 * static_cast<std::uint32_t>(Y), lookup.phase3, 4));
        rowTerm = static_cast<std::uint32_t>(Y) * lookup.d2;
        rowOffset = 3 * (y - y0);
    }

    // Waves 1 + 2 and 3 of the four pixels from column x, after the squares.
    void at(std::int32_t x, __m128i& w12, __m128i& w3Out) const {
        const std::int32_t i = x - x0;
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wave1 + i));
        __m128i w2;
        if (alongDiagonal) {
            w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wave2 + i + rowOffset));
        } else {
            const std::uint32_t phase = lookup.phase2;
            w2 = _mm_setr_epi32(wave(columnTerm[i] + rowTerm, phase, 2), wave(columnTerm[i + 1] + rowTerm, phase, 2),
                                wave(columnTerm[i + 2] + rowTerm, phase, 2),
                                wave(columnTerm[i + 3] + rowTerm, phase, 2));
        }
        w12 = _mm_add_epi32(w1, w2);
        w3Out = w3;
    }
};

// Variation 1: the weighted sum added to every byte, wrapping or saturating.
struct Variation1Kernel : SeparableWaves {
    bool saturating;
    explicit Variation1Kernel(const PlasmaFrame& f) : SeparableWaves(f), saturating(f.saturating) {}

    template <int Bpp>
    __m128i pixels(std::int32_t x, __m128i in) const {
        __m128i w12, w3Row;
        at(x, w12, w3Row);
        const __m128i V = _mm_add_epi32(_mm_slli_epi32(w12, 1), w3Row);
        if (!saturating) {
            // V's low byte in every byte of the lane.
            __m128i bytes = _mm_and_si128(V, _mm_set1_epi32(0xFF));
            bytes = _mm_or_si128(bytes, _mm_slli_epi32(bytes, 8));
            return _mm_add_epi8(in, _mm_or_si128(bytes, _mm_slli_epi32(bytes, 16)));
        }
        // b + V as 16 bits, taken unsigned: below 255 it stays, else 255.
        const __m128i zero = _mm_setzero_si128();
        const __m128i limit = _mm_set1_epi16(255);
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(in, zero), sse2::wordsLo(V));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(in, zero), sse2::wordsHi(V));
        return _mm_packus_epi16(_mm_sub_epi16(lo, _mm_subs_epu16(lo, limit)),
                                _mm_sub_epi16(hi, _mm_subs_epu16(hi, limit)));
    }
};

// Variation 2: every byte scaled by the magnitude of the wave sum.
struct Variation2Kernel : SeparableWaves {
    using SeparableWaves::SeparableWaves;

    template <int Bpp>
    __m128i pixels(std::int32_t x, __m128i in) const {
        __m128i w12, w3Row;
        at(x, w12, w3Row);
        return scaleBytes(in, sse2::absolute(_mm_add_epi32(w12, w3Row)), _mm_setzero_si128());
    }
};

// (a x b) >> 8 with an arithmetic shift, for lanes |a|, |b| <= 254.
inline __m128i productShift8(__m128i a, __m128i b) {
    // (128 a) x (2 b) >> 16 in each lane's low word, then widened.
    const __m128i low = _mm_mulhi_epi16(_mm_slli_epi32(a, 7), _mm_add_epi32(b, b));
    return _mm_srai_epi32(_mm_slli_epi32(low, 16), 16);
}

// Variation 3. The brightness moves both coordinates by s = (200 M) >> 8
// whole steps of 256, so where no coordinate of a strip wraps or is 0, wave 1
// depends on x + s alone, wave 3 on y + s, and wave 2, along x + 3y as in
// SeparableWaves, on x + 3y + 4s: each is read from a table of the strip, the
// squares applied, the chain products per pixel. Elsewhere each pixel's
// waves are looked up from its coordinates.
struct Variation3Kernel : GridWaves {
    static constexpr std::int32_t kShifts = 200;  // s = 0 ... 199
    bool tables;
    std::int32_t row;           // y - y0 of the current row
    std::int32_t Y;             // the current row's Y before the brightness
    alignas(16) std::int32_t wave1[kStripWidth + 4 + kShifts];
    alignas(16) std::int32_t wave3[kStripRows + kShifts];
    alignas(16) std::int32_t wave2[kStripWidth + 4 + 3 * kStripRows + 4 * kShifts];

    explicit Variation3Kernel(const PlasmaFrame& f)
        : GridWaves(f, Variation3Rules::kChainProducts), tables(false), row(0), Y(0) {}

    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        y0 = strip.top;
        const std::int64_t lastX = strip.x1 + 3 + kShifts;
        const std::int64_t lastK = lastX + 3 * static_cast<std::int64_t>(strip.bottom - 1) + 3 * kShifts;
        tables = xBase >= 1 && yBase >= 1 && xBase + 256 * lastK <= INT32_MAX &&
                 yBase + 256 * (static_cast<std::int64_t>(strip.bottom) + kShifts) <= INT32_MAX;
        if (!tables) return;
        for (std::int32_t n = strip.x0; n < lastX; ++n)
            wave1[n - x0] = wave(lookup.d1 * static_cast<std::uint32_t>(xBase + 256 * n), lookup.phase1, 1);
        for (std::int32_t m = strip.top; m < strip.bottom + kShifts; ++m)
            wave3[m - y0] = wave(lookup.d3 * static_cast<std::uint32_t>(yBase + 256 * m), lookup.phase3, 4);
        const std::int32_t firstK = strip.x0 + 3 * strip.top;
        for (std::int32_t k = firstK; k < lastK; ++k)
            wave2[k - firstK] =
                wave(lookup.d2 * static_cast<std::uint32_t>((xBase + 256 * k) / 3 + yBase), lookup.phase2, 2);
    }

    void beginRow(std::int32_t y) {
        row = y - y0;
        Y = wrapAdd(yBase, wrapMul(256, y));
    }

    // Waves 1, 2 and 3 of the four pixels from column x, moved by their s,
    // after the Sin Mods.
    void waves(std::int32_t x, __m128i s, __m128i (&w)[3]) const {
        alignas(16) std::int32_t shift[4];
        alignas(16) std::int32_t value[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(shift), s);
        if (!tables) {
            for (int lane = 0; lane < 4; ++lane) {
                const std::int32_t B = 256 * shift[lane];
                const Waves point = lookup.at(wrapAdd(wrapAdd(xBase, wrapMul(256, x + lane)), B), wrapAdd(Y, B));
                value[0][lane] = point.w1;
                value[1][lane] = point.w2;
                value[2][lane] = point.w3;
            }
            for (int k = 0; k < 3; ++k) w[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(value[k]));
            return;
        }
        for (int lane = 0; lane < 4; ++lane) {
            const std::int32_t n = x - x0 + lane + shift[lane];
            value[0][lane] = wave1[n];
            value[1][lane] = wave2[n + 3 * row + 3 * shift[lane]];
            value[2][lane] = wave3[row + shift[lane]];
        }
        for (int k = 0; k < 3; ++k) w[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(value[k]));
        // The tables hold the squares; the chain products follow.
        if ((lookup.SM & 8) != 0) {
            if ((lookup.SM & 2) == 0) w[1] = productShift8(w[0], w[1]);
            if ((lookup.SM & 4) == 0) w[2] = productShift8(w[1], w[2]);
        }
    }

    template <int Bpp>
    __m128i pixels(std::int32_t x, __m128i in) const {
        const __m128i M = _mm_and_si128(
            _mm_max_epu8(_mm_max_epu8(in, _mm_srli_epi32(in, 8)), _mm_srli_epi32(in, 16)), _mm_set1_epi32(0xFF));
        // 200 M stays within the lane's low word.
        const __m128i s = _mm_srli_epi32(_mm_mullo_epi16(M, _mm_set1_epi32(200)), 8);
        __m128i w[3];
        waves(x, s, w);
        const __m128i A = sse2::absolute(_mm_add_epi32(_mm_add_epi32(w[0], w[1]), w[2]));
        return scaleBytes(in, A, _mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32(255), M), 1));
    }
};

template <class Kernel>
void drawRows(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    Kernel kernel(f);
    sse2::drawStrips(kernel, frame, y0, y1);
}

}  // namespace

template <int N>
PlasmaKernel plasmaKernelSse2() {
    if constexpr (N == 1) return {drawRows<Variation1Kernel>, nullptr};
    if constexpr (N == 2) return {drawRows<Variation2Kernel>, nullptr};
    if constexpr (N == 3) return {drawRows<Variation3Kernel>, nullptr};
    return {nullptr, nullptr};
}

template PlasmaKernel plasmaKernelSse2<1>();
template PlasmaKernel plasmaKernelSse2<2>();
template PlasmaKernel plasmaKernelSse2<3>();
template PlasmaKernel plasmaKernelSse2<4>();
template PlasmaKernel plasmaKernelSse2<5>();

#endif
