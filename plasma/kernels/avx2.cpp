// The plasma variations' kernels eight pixels at a time (AVX2), byte for byte
// the rules of plasma/variationN.h.
#include "plasma/kernels/waves_avx2.h"
#include "plasma/variation1.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"

#if QEL_AVX_KERNELS

using namespace plasma_avx2;

namespace {

// The waves of the variations whose X depends on the column alone and Y on
// the row alone: wave 1 is looked up once per column of a strip and wave 3
// once per row. Wave 2 reads (X / 3 + Y) x D2: as X + 768 = 256 (x + 3) + X0
// and (X + 768) / 3 = X / 3 + 256 while nothing wraps, wave 2 at (x, y + 1) is
// wave 2 at (x + 3, y), so it is looked up once along x + 3y for the strip.
// Where the coordinates of a strip could wrap or be 0, wave 2 is looked up
// per pixel instead, its product split into a column and a row term:
// (X / 3 + Y) x D2 = (X / 3) x D2 + Y x D2 modulo 2^32.
struct SeparableWaves {
    VectorLookup lookup;
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0)
    std::int32_t x0, y0;        // the strip's first column and row
    bool alongDiagonal;         // wave 2 from wave2[x - x0 + 3 (y - y0)]
    std::int32_t rowOffset;     // 3 (y - y0) of the current row
    __m256i w3, rowTerm;        // of the current row
    alignas(32) std::int32_t wave1[kStripWidth + 8];
    alignas(32) std::int32_t columnTerm[kStripWidth + 8];
    alignas(32) std::int32_t wave2[kStripWidth + 3 * kStripRows + 8];

    // Variations 1 and 2 honour no chain products.
    QEL_TARGET_AVX2 explicit SeparableWaves(const PlasmaFrame& f)
        : lookup(f, false), xBase(wrapAdd(f.waves.OX, 1)), yBase(wrapAdd(f.waves.OY, 1)), x0(0), y0(0),
          alongDiagonal(false), rowOffset(0) {}

    QEL_TARGET_AVX2 void beginStrip(const StripWalk& strip) {
        const std::int32_t first = strip.x0, last = strip.x1, top = strip.top, bottom = strip.bottom;
        x0 = first;
        y0 = top;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i d2 = _mm256_set1_epi32(static_cast<std::int32_t>(lookup.d2));
        for (std::int32_t x = first; x < last; x += 8) {
            __m256i X = columnCoordinates(xBase, x);
            X = _mm256_sub_epi32(X, _mm256_cmpeq_epi32(X, zero));
            __m256i w1 = avx2::gather(lookup.pSin, VectorLookup::index(lookup.d1, X, lookup.phase1));
            if (lookup.SM & 1) w1 = avx2::productShift8(w1, w1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave1 + (x - first)), w1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(columnTerm + (x - first)),
                                _mm256_mullo_epi32(avx2::divideBy3(X), d2));
        }
        // Every X = xBase + 256 k and Y of the strip positive and unwrapped.
        const std::int64_t lastK = static_cast<std::int64_t>(last) + 8 + 3 * static_cast<std::int64_t>(bottom - 1);
        alongDiagonal = xBase >= 1 && yBase >= 1 && xBase + 256 * lastK <= INT32_MAX &&
                        yBase + 256 * static_cast<std::int64_t>(bottom) <= INT32_MAX;
        if (!alongDiagonal) return;
        const std::int32_t firstK = first + 3 * top;
        const __m256i Y0 = _mm256_set1_epi32(yBase);
        for (std::int32_t k = firstK; k < lastK; k += 8) {
            const __m256i X = columnCoordinates(xBase, k);
            __m256i w2 = avx2::gather(
                lookup.pSin, VectorLookup::index(lookup.d2, _mm256_add_epi32(avx2::divideBy3(X), Y0), lookup.phase2));
            if (lookup.SM & 2) w2 = avx2::productShift8(w2, w2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave2 + (k - firstK)), w2);
        }
    }

    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        std::int32_t Y = wrapAdd(yBase, wrapMul(256, y));
        if (Y == 0) Y = 1;
        const auto uy = static_cast<std::uint32_t>(Y);
        std::int32_t wave3 =
            lookup.pSin[(((lookup.d3 * uy) >> 10) + lookup.phase3) & 0x1FFu];
        if (lookup.SM & 4) wave3 = (wave3 * wave3) >> 8;
        w3 = _mm256_set1_epi32(wave3);
        rowTerm = _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(Y) * lookup.d2));
        rowOffset = 3 * (y - y0);
    }

    // Waves 1, 2 and 3 of the eight pixels from column x, after the squares
    // (these variations have no chain products).
    QEL_TARGET_AVX2 VectorWaves at(std::int32_t x) const {
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wave1 + (x - x0)));
        if (alongDiagonal)
            return {w1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wave2 + (x - x0) + rowOffset)), w3};
        const __m256i sum = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnTerm + (x - x0))), rowTerm);
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_srli_epi32(sum, 10), _mm256_set1_epi32(lookup.phase2)),
            _mm256_set1_epi32(511));
        __m256i w2 = avx2::gather(lookup.pSin, index);
        if (lookup.SM & 2) w2 = avx2::productShift8(w2, w2);
        return {w1, w2, w3};
    }
};

// Variation 1: the weighted sum added to every byte, wrapping or saturating.
struct Variation1Kernel : SeparableWaves {
    bool saturating;
    QEL_TARGET_AVX2 explicit Variation1Kernel(const PlasmaFrame& f) : SeparableWaves(f), saturating(f.saturating) {}

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const VectorWaves w = at(x);
        const __m256i V = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
        if (!saturating) return _mm256_add_epi8(in, avx2::bytesOf(V));
        // b + V as 16 bits, taken unsigned: below 255 it stays, else 255.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i limit = _mm256_set1_epi16(255);
        const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(in, zero), avx2::wordsLo(V));
        const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(in, zero), avx2::wordsHi(V));
        return _mm256_packus_epi16(_mm256_min_epu16(lo, limit), _mm256_min_epu16(hi, limit));
    }
};

// Variation 2: every byte scaled by the magnitude of the wave sum.
struct Variation2Kernel : SeparableWaves {
    using SeparableWaves::SeparableWaves;

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        return scaleBytes(in, absoluteSum(at(x)), _mm256_setzero_si256());
    }
};

// Variation 3: the waves read where the brightness moved the grid.
struct Variation3Kernel {
    VectorLookup lookup;
    std::int32_t xBase, yBase;  // X and Y of pixel (0, 0) before the brightness
    __m256i rowY;
    QEL_TARGET_AVX2 explicit Variation3Kernel(const PlasmaFrame& f)
        : lookup(f, Variation3Rules::kChainProducts), xBase(wrapAdd(f.waves.OX, 1)), yBase(wrapAdd(f.waves.OY, 1)),
          rowY(_mm256_setzero_si256()) {}
    void beginStrip(const StripWalk&) {}
    QEL_TARGET_AVX2 void beginRow(std::int32_t y) { rowY = _mm256_set1_epi32(wrapAdd(yBase, wrapMul(256, y))); }

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i M = avx2::maxOfThree(in);
        const __m256i B = brightnessShift(M);
        const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(xBase, x), B), _mm256_add_epi32(rowY, B));
        const __m256i base = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), M), 1);
        return scaleBytes(in, absoluteSum(w), base);
    }
};

// Variation 4: the cosine warp of X, kept per column of a strip.
struct Variation4Kernel {
    using Rules = Variation4Rules;
    const PlasmaFrame& f;
    VectorLookup lookup;
    std::int32_t zoom;  // 8 ZX, wrapping
    std::int32_t x0;
    __m256i rowTerm, rowY;
    alignas(32) std::int32_t cosColumn[kStripWidth + 8];
    QEL_TARGET_AVX2 explicit Variation4Kernel(const PlasmaFrame& frame)
        : f(frame), lookup(frame, Rules::kChainProducts), zoom(wrapMul(8, frame.waves.ZX)), x0(0),
          rowTerm(_mm256_setzero_si256()), rowY(_mm256_setzero_si256()) {}
    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        for (std::int32_t x = strip.x0; x < strip.x1 + 8; ++x)
            cosColumn[x - strip.x0] = f.pCos[Rules::columnIndex(f, wrapMul(f.sixF, x))];
    }
    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        const Rules::Row row = Rules::beginRow(f, y);
        rowTerm = _mm256_set1_epi32(row.rowTerm);
        rowY = _mm256_set1_epi32(row.Y);
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i M = avx2::maxOfThree(in);
        const __m256i B = brightnessShift(M);
        const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
        const __m256i u = _mm256_srai_epi32(
            _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(cosC, rowTerm), 8), _mm256_set1_epi32(zoom)), 10);
        const __m256i X = _mm256_add_epi32(_mm256_add_epi32(columnCoordinates(1, x), u), B);
        const VectorWaves w = lookup.at(X, _mm256_add_epi32(rowY, B));
        // |sin[A]|, A at most 762: the table's period of 512 keeps it in the first 2 KiB.
        const __m256i G = _mm256_abs_epi32(
            avx2::gather(f.pSin, _mm256_and_si256(absoluteSum(w), _mm256_set1_epi32(511))));
        const __m256i base = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), M), 1);
        return scaleBytes(in, G, base);
    }
};

// Variation 5: the sine and cosine warp of both coordinates, kept per column of a strip.
struct Variation5Kernel {
    using Rules = Variation5;
    const PlasmaFrame& f;
    VectorLookup lookup;
    std::int32_t zoomX, zoomY;  // 8 ZX and 8 ZY, wrapping
    std::int32_t x0;
    __m256i sinR, cosR, rowY;
    alignas(32) std::int32_t cosColumn[kStripWidth + 8];
    alignas(32) std::int32_t sinColumn[kStripWidth + 8];
    QEL_TARGET_AVX2 explicit Variation5Kernel(const PlasmaFrame& frame)
        : f(frame), lookup(frame, Rules::kChainProducts), zoomX(wrapMul(8, frame.waves.ZX)),
          zoomY(wrapMul(8, frame.waves.ZY)), x0(0), sinR(_mm256_setzero_si256()), cosR(_mm256_setzero_si256()),
          rowY(_mm256_setzero_si256()) {}
    void beginStrip(const StripWalk& strip) {
        x0 = strip.x0;
        for (std::int32_t x = strip.x0; x < strip.x1 + 8; ++x) {
            const std::int32_t c = Rules::tableIndex(wrapSub(wrapMul(f.sixF, x), f.colCentre));
            cosColumn[x - strip.x0] = f.pCos[c];
            sinColumn[x - strip.x0] = f.pSin[c];
        }
    }
    QEL_TARGET_AVX2 void beginRow(std::int32_t y) {
        const Rules::Row row = Rules::beginRow(f, y);
        sinR = _mm256_set1_epi32(row.sinR);
        cosR = _mm256_set1_epi32(row.cosR);
        rowY = _mm256_set1_epi32(row.Y);
    }
    QEL_TARGET_AVX2 __m256i warp(__m256i product, std::int32_t zoom) const {
        const __m256i inner = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(f.waves.F)),
                             _mm256_set1_epi32(wrapMul(256, f.waves.F))),
            8);
        return _mm256_srai_epi32(_mm256_mullo_epi32(inner, _mm256_set1_epi32(zoom)), 10);
    }

    template <int Bpp>
    QEL_TARGET_AVX2 __m256i pixels(std::int32_t x, __m256i in) const {
        const __m256i cosC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cosColumn + (x - x0)));
        const __m256i sinC = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sinColumn + (x - x0)));
        const __m256i u = warp(_mm256_mullo_epi32(sinR, cosC), zoomX);
        const __m256i v = warp(_mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(sinC, cosR)), zoomY);
        const VectorWaves w = lookup.at(_mm256_add_epi32(columnCoordinates(1, x), u), _mm256_add_epi32(rowY, v));
        const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(w.w1, w.w2), 1), w.w3);
        const __m256i P = avx2::bytesOf(avx2::divideBy3(sum));
        return f.saturating ? _mm256_adds_epu8(in, P) : _mm256_add_epi8(in, P);
    }
};

}  // namespace

const PlasmaKernels gPlasmaAvx2{{
    {drawRows<Variation1Kernel>, nullptr},
    {drawRows<Variation2Kernel>, nullptr},
    {drawRows<Variation3Kernel>, nullptr},
    {drawRows<Variation4Kernel>, nullptr},
    {drawRows<Variation5Kernel>, nullptr},
}};

#endif
