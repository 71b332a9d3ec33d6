// The plasma-noise renderers: their members, their tables and the per-frame
// values both variations share.
#pragma once

#include <cstdint>
#include <new>

#include "framework/kernels/byte_rows.h"
#include "framework/kernels/strips.h"
#include "framework/renderer.h"

inline constexpr std::int32_t kNoiseTableSize = 65536;
inline constexpr std::int32_t kInstantiateSeedCode = 1000;
inline constexpr std::int32_t kNoiseWordsPadding = 256;
// fNoiseBytes: noiseBytes of kNoiseBytesEntries entries.
inline constexpr std::int32_t kNoiseBytesEntries = kNoiseTableSize + kNoiseWordsPadding;
inline constexpr std::int32_t kNoiseBytesSize = 2 * kNoiseBytesEntries + kNoiseBytesEntries / 8;

// The walk divisors of the eight octaves: the build at creation uses the
// first set, every rebuild for a new seed code the second.
extern const double gInstantiateWalkDivisors[8];
extern const double gRebuildWalkDivisors[8];
extern const double gNoisePhaseFactors[8];

// Members of a plasma-noise instance; Variation names the variation's own
// rules (variation1.h, variation2.h) and adds no data.
template <class Variation>
struct NoiseRenderer {
    float fRot1;
    float fRot2;
    float fRot3;
    std::int32_t* fNoiseTable;       // 65536 entries, -255 .. 255
    double* fWalkTable;              // 65536 entries, -1 .. 1, mirrored
    std::int32_t* fWalkIndexTable;   // 65536 entries, 0 .. 2048
    std::int32_t fSeedCode;          // the seed code the tables were built for
    // fNoiseTable as 16-bit words, its first kNoiseWordsPadding entries
    // repeated after the end, for the vector passes' register lookups.
    std::int16_t* fNoiseWords;
    // fNoiseTable in bytes, likewise repeated, for the AVX2 pass's byte lookups.
    std::uint8_t* fNoiseBytes;
};

// Fills the three tables from the seed code alone: the generator's state is
// local to the build.
void buildNoiseTables(std::int32_t* pNoiseTable, double* pWalkTable, std::int32_t* pWalkIndexTable,
                      std::int32_t seedCode, const double (&divisors)[8]);

// The 16-bit copy of a noise table (its entries are -255 ... 255).
void copyNoiseWords(const std::int32_t* pNoiseTable, std::int16_t* pNoiseWords);

// `count` entries of a table of `period` values of -255 ... 255, repeated, as
// bytes: their low bytes, the low bytes xor-ed with those 16 entries before,
// and their signs as bits (count / 8 bytes), one after the other.
template <class Value>
void noiseBytes(const Value* pValues, std::int32_t period, std::int32_t count, std::uint8_t* pBytes) {
    fillByteRows(pValues, period, count, pBytes, pBytes + count);
    std::uint8_t* pSigns = pBytes + 2 * count;
    for (std::int32_t i = 0, j = 0; i < count; ++i, j = j + 1 == period ? 0 : j + 1) {
        if (i % 8 == 0) pSigns[i / 8] = 0;
        pSigns[i / 8] = static_cast<std::uint8_t>(pSigns[i / 8] | (pValues[j] < 0) << (i % 8));
    }
}

template <class Variation>
void buildNoiseTables(NoiseRenderer<Variation>& r, std::int32_t seedCode, const double (&divisors)[8]) {
    buildNoiseTables(r.fNoiseTable, r.fWalkTable, r.fWalkIndexTable, seedCode, divisors);
    copyNoiseWords(r.fNoiseTable, r.fNoiseWords);
    noiseBytes(r.fNoiseTable, kNoiseTableSize, kNoiseBytesEntries, r.fNoiseBytes);
}

// One step of the random walk: a step past +-1 jumps to the other side of
// zero at the step's size and turns the walk round.
inline void advanceWalk(double& walk, double& direction, double draw) {
    const double step = draw * direction;
    walk = walk + step;
    if (walk > 1.0 || walk < -1.0) {
        walk = -step;
        direction = -direction;
    }
}

template <class Variation>
void releaseRenderer(NoiseRenderer<Variation>& r) {
    delete[] r.fNoiseTable;
    delete[] r.fWalkTable;
    delete[] r.fWalkIndexTable;
    delete[] r.fNoiseWords;
    delete[] r.fNoiseBytes;
}

template <class Variation>
bool createRenderer(NoiseRenderer<Variation>& r) {
    r.fRot1 = 0.0f;
    r.fRot2 = 0.0f;
    r.fRot3 = 0.0f;
    r.fNoiseTable = new (std::nothrow) std::int32_t[kNoiseTableSize];
    r.fWalkTable = new (std::nothrow) double[kNoiseTableSize];
    r.fWalkIndexTable = new (std::nothrow) std::int32_t[kNoiseTableSize];
    r.fNoiseWords = new (std::nothrow) std::int16_t[kNoiseTableSize + kNoiseWordsPadding];
    r.fNoiseBytes = new (std::nothrow) std::uint8_t[kNoiseBytesSize];
    if (r.fNoiseTable == nullptr || r.fWalkTable == nullptr || r.fWalkIndexTable == nullptr ||
        r.fNoiseWords == nullptr || r.fNoiseBytes == nullptr) {
        releaseRenderer(r);
        r.fNoiseTable = nullptr;
        r.fWalkTable = nullptr;
        r.fWalkIndexTable = nullptr;
        r.fNoiseWords = nullptr;
        r.fNoiseBytes = nullptr;
        return false;
    }
    r.fSeedCode = kInstantiateSeedCode;
    buildNoiseTables(r, kInstantiateSeedCode, gInstantiateWalkDivisors);
    return true;
}

// --- per-frame values ---------------------------------------------------------

// Parameter indexes shared by both variations.
enum NoiseParam : std::uint32_t {
    kFreqTemp = 0,
    kRotStep1 = 1,
    kRotStep2 = 2,
    kRotStep3 = 3,
    kMul1 = 4,
    kMul2 = 5,
    kMul3 = 6,
    kZoomOffsX = 7,
    kZoomOffsY = 8,
    kSinMods = 9,
    kRandomSeed = 10,
    kBlend = 11,
    kBleed = 12,  // variation 1 only
};

// trunc("Random Seed" x 1000) in single precision; 0 for NaN.
std::int32_t seedCodeFromParameter(float randomSeed);

struct NoiseFrameValues {
    std::int32_t A[3];  // table offsets from the accumulators
    std::int32_t F;
    std::int32_t m[3];
    std::int32_t K[3];
    std::int32_t D[3];  // 0 where K is 0
    std::int32_t ZX, ZY;
    std::int32_t F8, ZXF, ZYF;
    std::int32_t SM;
    bool bleed;
};

// The frame's constants from the parameters and the accumulators as they
// stand after this frame's step. `hasBleed` says whether index 12 exists.
NoiseFrameValues noiseFrameValues(const ParamValue* pParams, float rot1, float rot2, float rot3,
                                  bool hasBleed);

// --- pixel arithmetic -----------------------------------------------------------

// Index of a noise term: bits 10 to 25 of the wrapped product, moved by the offset.
inline std::uint32_t noiseIndex(std::uint32_t multiplier, std::uint32_t coordinate, std::int32_t offset) {
    return (((multiplier * coordinate) >> 10) + static_cast<std::uint32_t>(offset)) & 0xFFFFu;
}

// The coordinate of term 2: U shifted logically, so a negative U lands near 2^30.
inline std::uint32_t diagonalCoordinate(std::uint32_t u, std::uint32_t v) { return (u >> 2) + v; }

inline std::int32_t squaredTerm(std::int32_t q) { return (q * q) >> 8; }

inline std::uint8_t multiplyByte(std::uint8_t b, std::int32_t intensity) {
    const std::int32_t value = (b * intensity) >> 8;
    return static_cast<std::uint8_t>(value < 255 ? value : 255);
}

inline std::uint8_t addByte(std::uint8_t b, std::int32_t intensity) {
    return static_cast<std::uint8_t>((b + intensity) & 0xFF);
}

template <int BytesPerPixel, bool AddMode>
inline void writeEffectPixel(const std::uint8_t* pIn, std::uint8_t* pOut, std::int32_t intensity) {
    for (int i = 0; i < BytesPerPixel; ++i)
        pOut[i] = AddMode ? addByte(pIn[i], intensity) : multiplyByte(pIn[i], intensity);
}

// The two variations.
struct NoiseVariation1;
struct NoiseVariation2;
using NoiseRenderer1 = NoiseRenderer<NoiseVariation1>;
using NoiseRenderer2 = NoiseRenderer<NoiseVariation2>;

void drawEffect(NoiseRenderer1& r, const EffectFrame& frame);
void drawEffect(NoiseRenderer2& r, const EffectFrame& frame);

// One frame's tables and constants.
struct NoiseFrame {
    const std::int32_t* pNoise;       // fNoiseTable
    const std::int16_t* pNoiseWords;  // fNoiseWords
    const std::uint8_t* pNoiseBytes;  // fNoiseBytes
    const std::int32_t* pWalkIndex;   // fWalkIndexTable
    NoiseFrameValues v;
};
// The vector kernels' own state for one frame: what the columns of the
// frame's first strip take from the column alone, filled on the frame's first
// band and read by the others. The scalar pass does not use it.
struct NoiseColumns {
    std::int32_t shifted[kStripWidth + 32];  // x + shift
    std::int32_t u[kStripWidth + 32];        // U less 256 mx and T[U0 & 0xFFFF]
};
struct NoiseKernelState {
    std::int32_t columns = 0;  // how many columns `first` holds
    NoiseColumns first;
};
// Draws rows y0 to y1 - 1 (y0 < y1) of a frame at least one pixel wide.
using NoiseRowsKernel = void (*)(const NoiseFrame& f, NoiseKernelState& state, const EffectFrame& frame,
                                 std::int32_t y0, std::int32_t y1);
// One frame, for drawing it a band of rows at a time: its values, the kernel
// chosen once for it, and that kernel's state, which the kernel fills on the
// first band although the framework holds the prepared values as constant.
struct NoisePrepared {
    NoiseFrame f;
    NoiseRowsKernel drawRows;
    mutable NoiseKernelState state;
};
NoisePrepared beginEffect(NoiseRenderer1& r, const EffectFrame& frame);
NoisePrepared beginEffect(NoiseRenderer2& r, const EffectFrame& frame);
void drawEffectRows(NoiseRenderer1& r, const NoisePrepared& prepared, const EffectFrame& frame,
                    std::int32_t y0, std::int32_t y1);
void drawEffectRows(NoiseRenderer2& r, const NoisePrepared& prepared, const EffectFrame& frame,
                    std::int32_t y0, std::int32_t y1);
