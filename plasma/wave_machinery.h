// The per-frame wave machinery shared by every plasma variation: accumulator
// advance, the per-frame constants, the three wave lookups with their Sin Mods
// modifications, the scalar pixel pass, and the one place that picks the
// kernels that draw a frame.
//
// How a variation plugs in: it writes one header, plasma/variationN.h, with a
// rules type, and a definition names PlasmaRenderer<ThatRules> as its
// Renderer. The rules type has these members (all static):
//
//   static constexpr int kNumber;          // N
//   static constexpr bool kUsesCosTable;   // the renderer also holds fCosTable
//   static constexpr bool kChainProducts;  // Sin Mods bit 8 applies
//   static std::int32_t frequency(float freqTemp);   // F
//   static std::int32_t multiplier(float mul);       // m_k, one Mul parameter
//   static PlasmaFrame prepareFrame(const WaveFrame& waves, const EffectFrame& frame,
//                                   const WaveTables& tables);
//   struct Row { ... };                     // its own per-row values
//   static Row beginRow(const PlasmaFrame& f, std::int32_t y);
//   struct Point { std::int32_t X, Y; ... };  // wave coordinates, plus
//                                             // whatever the pixel rule needs
//   static Point coordinates(const PlasmaFrame& f, Row& row, std::int32_t x,
//                            const std::uint8_t* pPixel);
//   template <int Bpp>
//   static void writePixel(const PlasmaFrame& f, const Point& point, const Waves& waves,
//                          const std::uint8_t* pPixel, std::uint8_t* pEffect);
//
// prepareFrame runs every frame after the accumulators moved, also for an
// empty frame, and reads any parameter of its own (at an index the rules type
// can take as a template argument, since builds differ). coordinates runs once
// per pixel, columns in increasing order, so a Row may hold running sums; the
// machinery replaces a zero X or Y by 1. writePixel gets the looked-up waves
// after the Sin Mods modifications and writes Bpp bytes at pEffect.
//
// The vector kernels of a variation (plasma/kernels/) draw the same bytes
// from the same PlasmaFrame.
//
// Wrapping 32-bit arithmetic goes through wrapAdd, wrapSub and wrapMul; >> on
// std::int32_t is the arithmetic shift, the logical one is taken on uint32_t.
#pragma once

#include <cstdint>

#include "framework/cpu.h"
#include "framework/numeric.h"
#include "framework/renderer.h"
#include "framework/wave_steps.h"
#include "plasma/wave_tables.h"

// Parameter indexes shared by all ten plasma plug-ins.
inline constexpr std::uint32_t kFreqTempIndex = 0;
inline constexpr std::uint32_t kRotStep1Index = 1;
inline constexpr std::uint32_t kMul1Index = 4;
inline constexpr std::uint32_t kZoomOffsXIndex = 7;
inline constexpr std::uint32_t kZoomOffsYIndex = 8;
inline constexpr std::uint32_t kSinModsIndex = 9;

struct WaveTables {
    const std::int32_t* pSin;
    const std::int32_t* pCos;  // null in variations without a cosine table
};

// The machinery's per-frame constants; index 0 is wave 1.
struct WaveFrame {
    std::int32_t phase[3];
    std::int32_t F;
    std::int32_t m[3];
    std::int32_t K[3];
    std::int32_t D[3];
    std::int32_t ZX, ZY;
    std::int32_t OX, OY;
    std::int32_t SM;
};

struct Waves {
    std::int32_t w1, w2, w3;
};


// F and m of variations 1, 2, 3 and 5; the factor of F is 8092, not 8192.
inline std::int32_t plasmaFrequency(float freqTemp) {
    return truncToInt32((freqTemp + 0.5f) * 8092.0f);
}
inline std::int32_t plasmaMultiplier(float mul) {
    return truncToInt32(static_cast<double>(mul + 0.1f) * 4096.0);
}

// Advances the three accumulators and derives the frame's constants.
template <class Rules>
WaveFrame startWaveFrame(float& rot1, float& rot2, float& rot3, const ParamValue* pParams) {
    float* const rots[3] = {&rot1, &rot2, &rot3};
    WaveFrame w{};
    for (int k = 0; k < 3; ++k) {
        *rots[k] = advanceAccumulator(*rots[k], pParams[kRotStep1Index + k].value);
        w.phase[k] = phaseOf(*rots[k]);
    }
    w.F = Rules::frequency(pParams[kFreqTempIndex].value);
    for (int k = 0; k < 3; ++k) {
        w.m[k] = Rules::multiplier(pParams[kMul1Index + k].value);
        w.K[k] = waveNumber(w.m[k], w.F);
        w.D[k] = waveStep(w.K[k]);
    }
    w.ZX = zoomOffset(pParams[kZoomOffsXIndex].value);
    w.ZY = zoomOffset(pParams[kZoomOffsYIndex].value);
    w.SM = truncToInt32(pParams[kSinModsIndex].value * 16.0f);
    const std::int32_t eightF = wrapMul(8, w.F);
    w.OX = wrapMul(eightF, w.ZX) >> 10;
    w.OY = wrapMul(eightF, w.ZY) >> 10;
    return w;
}

// The Sin Mods modifications: squares for bits 1, 2, 4; where the variation
// honours bit 8, a wave that is not squared is scaled by the one before it.
// The vector kernels have one copy of this rule per lane width.
inline Waves applySinMods(Waves w, std::int32_t SM, bool chainProducts) {
    const bool chain = chainProducts && (SM & 8) != 0;
    if (SM & 1) w.w1 = (w.w1 * w.w1) >> 8;
    if (SM & 2)
        w.w2 = (w.w2 * w.w2) >> 8;
    else if (chain)
        w.w2 = (w.w1 * w.w2) >> 8;
    if (SM & 4)
        w.w3 = (w.w3 * w.w3) >> 8;
    else if (chain)
        w.w3 = (w.w2 * w.w3) >> 8;
    return w;
}

// The frame's constant part of the three lookups.
struct WaveLookup {
    const std::int32_t* pSin;
    std::uint32_t d1, d2, d3;
    std::uint32_t phase1, phase2, phase3;
    std::int32_t SM;
    bool chainProducts;

    Waves at(std::int32_t X, std::int32_t Y) const {
        if (X == 0) X = 1;
        if (Y == 0) Y = 1;
        const auto ux = static_cast<std::uint32_t>(X);
        const auto uy = static_cast<std::uint32_t>(Y);
        const auto uxy = static_cast<std::uint32_t>(wrapAdd(X / 3, Y));
        const std::uint32_t i1 = (((d1 * ux) >> 10) + phase1) & 0xFFFFu;
        const std::uint32_t i2 = (((uxy * d2) >> 10) + phase2) & 0xFFFFu;
        const std::uint32_t i3 = (((d3 * uy) >> 10) + phase3) & 0xFFFFu;
        return applySinMods({pSin[i1], pSin[i2], pSin[i3]}, SM, chainProducts);
    }
};

inline WaveLookup makeWaveLookup(const WaveFrame& w, const std::int32_t* pSin, bool chainProducts) {
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    return {pSin,        u(w.D[0]),   u(w.D[1]), u(w.D[2]), u(w.phase[0]),
            u(w.phase[1]), u(w.phase[2]), w.SM,      chainProducts};
}

// What draws a frame's pixels, scalar or vector: the frame's constants and
// tables, and the variation's own values (prepareFrame), the others 0.
struct PlasmaFrame {
    WaveFrame waves;
    const std::int32_t* pSin;
    const std::int32_t* pCos;  // null in variations without a cosine table
    bool saturating;           // Limit above one half (variations 1 and 5)
    std::int32_t sixF, tenF;   // the warp fields' steps (variations 4 and 5)
    std::int32_t rowCentre, colCentre;
};

inline PlasmaFrame plasmaFrame(const WaveFrame& waves, const WaveTables& tables) {
    PlasmaFrame f{};
    f.waves = waves;
    f.pSin = tables.pSin;
    f.pCos = tables.pCos;
    return f;
}

// The brightest of a pixel's first three bytes, and how far it moves the
// coordinates of variations 3 and 4: whole pixels only, up to 199 of them.
inline std::int32_t brightestByte(const std::uint8_t* pPixel) {
    std::int32_t M = pPixel[0];
    if (pPixel[1] > M) M = pPixel[1];
    if (pPixel[2] > M) M = pPixel[2];
    return M;
}
inline std::int32_t brightnessShift(std::int32_t M) { return (M * 200) & ~0xFF; }

// The frame set-up and coordinates variations 1 to 3 share: the sine table
// alone, F and m as above, and the pattern-offset grid X = OX + 256x + 1,
// Y = OY + 256y + 1, X kept as a running sum along the row.
struct OffsetGridWaves {
    static constexpr bool kUsesCosTable = false;

    static std::int32_t frequency(float freqTemp) { return plasmaFrequency(freqTemp); }
    static std::int32_t multiplier(float mul) { return plasmaMultiplier(mul); }

    struct Row {
        std::int32_t X;  // of the next pixel
        std::int32_t Y;
    };
    static Row beginRow(const PlasmaFrame& f, std::int32_t y) {
        return {wrapAdd(f.waves.OX, 1), wrapAdd(wrapAdd(f.waves.OY, wrapMul(256, y)), 1)};
    }

    struct Point {
        std::int32_t X, Y;
    };
    static Point coordinates(const PlasmaFrame&, Row& row, std::int32_t, const std::uint8_t*) {
        const std::int32_t X = row.X;
        row.X = wrapAdd(row.X, 256);
        return {X, row.Y};
    }
};

template <class Rules, int Bpp>
void runPixelPass(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const WaveLookup lookup = makeWaveLookup(f.waves, f.pSin, Rules::kChainProducts);
    const std::size_t start = static_cast<std::size_t>(y0) * static_cast<std::size_t>(frame.width) * Bpp;
    const std::uint8_t* pIn = frame.pInput + start;
    std::uint8_t* pOut = frame.pEffect + start;
    for (std::int32_t y = y0; y < y1; ++y) {
        typename Rules::Row row = Rules::beginRow(f, y);
        for (std::int32_t x = 0; x < frame.width; ++x) {
            const typename Rules::Point point = Rules::coordinates(f, row, x, pIn);
            Rules::template writePixel<Bpp>(f, point, lookup.at(point.X, point.Y), pIn, pOut);
            pIn += Bpp;
            pOut += Bpp;
        }
    }
}

// Draws rows y0 to y1 - 1 (y0 < y1) of a frame at least one pixel wide.
using PlasmaRowsKernel = void (*)(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1);

// The scalar reference, with the kernels' entry.
template <class Rules>
void plasmaRowsScalar(const PlasmaFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.bytesPerPixel == 4)
        runPixelPass<Rules, 4>(f, frame, y0, y1);
    else
        runPixelPass<Rules, 3>(f, frame, y0, y1);
}

// Variation N's kernel at one vector level, each level's in its own file
// under plasma/kernels/: one function per variation and level, so that a
// library keeps its own variation's kernels only. Where the level has none,
// drawRows is null; a kernel that draws only some frames says which by `draws`.
struct PlasmaKernel {
    PlasmaRowsKernel drawRows;
    bool (*draws)(const PlasmaFrame& f, const EffectFrame& frame);  // null: every frame
};
#if QEL_SSE2_KERNELS
template <int N>
PlasmaKernel plasmaKernelSse2();
#endif
#if QEL_AVX_KERNELS
template <int N>
PlasmaKernel plasmaKernelAvx2();
template <int N>
PlasmaKernel plasmaKernelAvx512();
#endif

template <int N>
PlasmaKernel plasmaKernel(KernelLevel level) {
    switch (level) {
#if QEL_AVX_KERNELS
    case KernelLevel::avx512:
        return plasmaKernelAvx512<N>();
    case KernelLevel::avx2:
        return plasmaKernelAvx2<N>();
#endif
#if QEL_SSE2_KERNELS
    case KernelLevel::sse2:
        return plasmaKernelSse2<N>();
#endif
    default:
        return {nullptr, nullptr};
    }
}

// The kernel that draws this frame: the one of the best level the processor
// runs that draws it, else the scalar reference. Chosen once per frame.
template <class Rules>
PlasmaRowsKernel choosePlasmaKernel(const PlasmaFrame& f, const EffectFrame& frame) {
    for (auto level = static_cast<int>(chosenKernelLevel()); level > 0; --level) {
        const PlasmaKernel kernel = plasmaKernel<Rules::kNumber>(static_cast<KernelLevel>(level));
        if (kernel.drawRows != nullptr && (kernel.draws == nullptr || kernel.draws(f, frame))) return kernel.drawRows;
    }
    return plasmaRowsScalar<Rules>;
}

// One frame's values and the kernel that draws them.
struct WaveRender {
    PlasmaFrame f;
    PlasmaRowsKernel drawRows;
};

// The effect piece of one frame in two steps: the per-frame work, then the
// pixels of rows y0 to y1 - 1, which the framework may draw a band at a time.
template <class Rules>
WaveRender beginWaves(float& rot1, float& rot2, float& rot3, const WaveTables& tables, const EffectFrame& frame) {
    const WaveFrame waves = startWaveFrame<Rules>(rot1, rot2, rot3, frame.pParams);
    const PlasmaFrame f = Rules::prepareFrame(waves, frame, tables);
    return {f, choosePlasmaKernel<Rules>(f, frame)};
}

inline void drawWaveRows(const WaveRender& render, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    if (frame.width >= 1 && y0 < y1) render.drawRows(render.f, frame, y0, y1);
}

// The renderer members of a plasma instance: variations without a cosine
// table have no fCosTable at all.
template <class Rules, bool = Rules::kUsesCosTable>
struct PlasmaRenderer {
    float fRot1;
    float fRot2;
    float fRot3;
    std::int32_t* fSinTable;
};

template <class Rules>
struct PlasmaRenderer<Rules, true> {
    float fRot1;
    float fRot2;
    float fRot3;
    std::int32_t* fSinTable;
    std::int32_t* fCosTable;
};

template <class Rules>
bool createRenderer(PlasmaRenderer<Rules, false>& r) {
    r.fRot1 = r.fRot2 = r.fRot3 = 0.0f;
    return createWaveTables(r.fSinTable);
}

template <class Rules>
bool createRenderer(PlasmaRenderer<Rules, true>& r) {
    r.fRot1 = r.fRot2 = r.fRot3 = 0.0f;
    return createWaveTables(r.fSinTable, r.fCosTable);
}

template <class Rules>
void releaseRenderer(PlasmaRenderer<Rules, false>& r) {
    releaseWaveTable(r.fSinTable);
}

template <class Rules>
void releaseRenderer(PlasmaRenderer<Rules, true>& r) {
    releaseWaveTable(r.fSinTable);
    releaseWaveTable(r.fCosTable);
}

template <class Rules, bool kCos>
WaveTables tablesOf(const PlasmaRenderer<Rules, kCos>& r) {
    if constexpr (kCos)
        return {r.fSinTable, r.fCosTable};
    else
        return {r.fSinTable, nullptr};
}

template <class Rules, bool kCos>
WaveRender beginEffect(PlasmaRenderer<Rules, kCos>& r, const EffectFrame& frame) {
    return beginWaves<Rules>(r.fRot1, r.fRot2, r.fRot3, tablesOf(r), frame);
}

template <class Rules, bool kCos>
void drawEffectRows(PlasmaRenderer<Rules, kCos>&, const WaveRender& render, const EffectFrame& frame,
                    std::int32_t y0, std::int32_t y1) {
    drawWaveRows(render, frame, y0, y1);
}

// The whole effect piece of one frame.
template <class Rules, bool kCos>
void drawEffect(PlasmaRenderer<Rules, kCos>& r, const EffectFrame& frame) {
    drawWaveRows(beginEffect(r, frame), frame, 0, frame.height);
}
