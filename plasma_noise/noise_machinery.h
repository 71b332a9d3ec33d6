// The frame step shared by both plasma-noise variations. A variation is a
// struct with
//   static constexpr bool kHasBleed;          // "Bleed" chooses the add mode
//   static constexpr std::int32_t kTerm2Weight;
//   static std::uint32_t columnShift(const std::int32_t* T, std::int32_t A1, std::uint32_t x);
//   static std::uint32_t rowShift(const std::int32_t* T, std::int32_t A2, std::uint32_t y);
// the shifts being added to x + mx and to mx + y before the factor 256.
#pragma once

#include <cstdint>

#include "framework/wave_steps.h"
#include "plasma_noise/noise_renderer.h"

namespace noise_detail {

// Integers here wrap modulo 2^32; an arithmetic shift goes through the signed form.
inline std::uint32_t displacement(const std::int32_t* T, const std::int32_t* W, std::uint32_t i,
                                  std::int32_t f8, std::int32_t offset) {
    const std::uint32_t term = static_cast<std::uint32_t>(T[W[i & 0xFFFFu]]) * static_cast<std::uint32_t>(f8) +
                               static_cast<std::uint32_t>(offset);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(term) >> 10);
}

template <class Variation, int BytesPerPixel, bool AddMode>
void noisePass(const NoiseRenderer<Variation>& r, const EffectFrame& frame, const NoiseFrameValues& v,
               std::int32_t y0, std::int32_t y1) {
    const std::int32_t* T = r.fNoiseTable;
    const std::int32_t* W = r.fWalkIndexTable;
    const std::uint32_t d1 = static_cast<std::uint32_t>(v.D[0]);
    const std::uint32_t d2 = static_cast<std::uint32_t>(v.D[1]);
    const std::uint32_t d3 = static_cast<std::uint32_t>(v.D[2]);
    const bool square1 = (v.SM & 1) != 0;
    const bool square2 = (v.SM & 2) != 0;
    const bool square3 = (v.SM & 4) != 0;

    const std::size_t start =
        static_cast<std::size_t>(y0) * static_cast<std::size_t>(frame.width) * BytesPerPixel;
    const std::uint8_t* pIn = frame.pInput + start;
    std::uint8_t* pOut = frame.pEffect + start;
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint32_t uy = static_cast<std::uint32_t>(y);
        const std::uint32_t rowV =
            256u * (uy + Variation::rowShift(T, v.A[1], uy)) + displacement(T, W, uy, v.F8, v.ZYF);
        for (std::int32_t x = 0; x < frame.width; ++x) {
            const std::uint32_t ux = static_cast<std::uint32_t>(x);
            std::uint8_t mx = pIn[0] > pIn[1] ? pIn[0] : pIn[1];
            if (pIn[2] > mx) mx = pIn[2];

            const std::uint32_t u0 = 256u * (ux + mx + Variation::columnShift(T, v.A[0], ux));
            const std::uint32_t u = u0 + static_cast<std::uint32_t>(T[u0 & 0xFFFFu]) +
                                    displacement(T, W, ux, v.F8, v.ZXF);
            const std::uint32_t vv = 256u * mx + rowV;

            const std::int32_t q1 = T[noiseIndex(d1, u, v.A[0])];
            const std::int32_t q2 = T[noiseIndex(d2, diagonalCoordinate(u, vv), v.A[1])];
            const std::int32_t q3 = T[noiseIndex(d3, vv, v.A[2])];
            const std::int32_t f1 = square1 ? squaredTerm(q1) : q1;
            const std::int32_t f2 = square2 ? squaredTerm(q2) : q2;
            const std::int32_t f3 = square3 ? squaredTerm(q3) : q3;
            std::int32_t intensity = f1 + Variation::kTerm2Weight * f2 + f3;
            if (intensity < 0) intensity = -intensity;

            writeEffectPixel<BytesPerPixel, AddMode>(pIn, pOut, intensity);
            pIn += BytesPerPixel;
            pOut += BytesPerPixel;
        }
    }
}

}  // namespace noise_detail

#include "plasma_noise/noise_machinery_avx2.h"
#include "plasma_noise/noise_machinery_avx512.h"

namespace noise_detail {

// The effect in two steps: the per-frame work (seed check, rebuild,
// accumulators, constants), then the pixels of rows y0 to y1 - 1, which the
// framework may draw a band at a time.
template <class Variation>
NoiseFrameValues beginNoiseEffect(NoiseRenderer<Variation>& r, const EffectFrame& frame) {
    const ParamValue* pParams = frame.pParams;
    const std::int32_t seedCode = seedCodeFromParameter(pParams[kRandomSeed].value);
    if (seedCode != r.fSeedCode) {
        r.fSeedCode = seedCode;
        buildNoiseTables(r, seedCode, gRebuildWalkDivisors);
    }
    r.fRot1 = advanceAccumulator(r.fRot1, pParams[kRotStep1].value);
    r.fRot2 = advanceAccumulator(r.fRot2, pParams[kRotStep2].value);
    r.fRot3 = advanceAccumulator(r.fRot3, pParams[kRotStep3].value);
    return noiseFrameValues(pParams, r.fRot1, r.fRot2, r.fRot3, Variation::kHasBleed);
}

template <class Variation>
NoisePrepared prepareNoiseFrame(NoiseRenderer<Variation>& r, const EffectFrame& frame) {
    NoisePrepared prepared;
    prepared.v = beginNoiseEffect(r, frame);
    prepared.columns = 0;
#if QEL_AVX_KERNELS
    if (chosenKernelLevel() >= KernelLevel::avx2 && frame.width >= 1) {
        for (int k = 0; k < 256; ++k) prepared.sampled[k] = r.fNoiseTable[256 * k];
        prepared.columns = frame.width < kNoiseColumns ? frame.width : kNoiseColumns;
        fillNoiseColumns(r, prepared.v, 0, prepared.columns, prepared.columnIndex, prepared.columnU);
    }
#endif
    return prepared;
}

template <class Variation>
void drawNoiseRows(const NoiseRenderer<Variation>& r, const NoisePrepared& prepared,
                   const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const NoiseFrameValues& v = prepared.v;
    if (frame.width < 1 || y0 >= y1) return;
#if QEL_AVX_KERNELS
    if (prepared.columns > 0) {
        if (chosenKernelLevel() >= KernelLevel::avx512)
            noisePassAvx512(r, prepared, frame, y0, y1);
        else
            noisePassAvx2(r, prepared, frame, y0, y1);
        return;
    }
#endif
    if (frame.bytesPerPixel == 4) {
        if (v.bleed)
            noisePass<Variation, 4, true>(r, frame, v, y0, y1);
        else
            noisePass<Variation, 4, false>(r, frame, v, y0, y1);
    } else {
        if (v.bleed)
            noisePass<Variation, 3, true>(r, frame, v, y0, y1);
        else
            noisePass<Variation, 3, false>(r, frame, v, y0, y1);
    }
}

}  // namespace noise_detail

template <class Variation>
void drawNoiseEffect(NoiseRenderer<Variation>& r, const EffectFrame& frame) {
    const NoisePrepared prepared = noise_detail::prepareNoiseFrame(r, frame);
    noise_detail::drawNoiseRows(r, prepared, frame, 0, frame.height);
}
