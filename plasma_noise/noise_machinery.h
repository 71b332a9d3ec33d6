// The pixel pass shared by both plasma-noise variations, its scalar
// reference, and the kernel tables of the vector levels. A variation is a
// struct (variation1.h, variation2.h) with
//   static constexpr bool kHasBleed;          // "Bleed" chooses the add mode
//   static constexpr std::int32_t kTerm2Weight;
//   static std::uint32_t columnShift(const std::int32_t* T, std::int32_t A1, std::uint32_t x);
//   static std::uint32_t rowShift(const std::int32_t* T, std::int32_t A2, std::uint32_t y);
// the shifts being added to x + mx and to mx + y before the factor 256.
#pragma once

#include <cstdint>

#include "framework/cpu.h"
#include "plasma_noise/noise_renderer.h"

// Integers here wrap modulo 2^32; an arithmetic shift goes through the signed form.
inline std::uint32_t noiseDisplacement(const NoiseFrame& f, std::uint32_t i, std::int32_t offset) {
    const std::uint32_t term = static_cast<std::uint32_t>(f.pNoise[f.pWalkIndex[i & 0xFFFFu]]) *
                                   static_cast<std::uint32_t>(f.v.F8) +
                               static_cast<std::uint32_t>(offset);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(term) >> 10);
}

// What U takes from the column alone: x + shift before the factor 256, and the displacement.
template <class Variation>
std::uint32_t shiftedColumn(const NoiseFrame& f, std::uint32_t x) {
    return x + Variation::columnShift(f.pNoise, f.v.A[0], x);
}
inline std::uint32_t columnDisplacement(const NoiseFrame& f, std::uint32_t x) {
    return noiseDisplacement(f, x, f.v.ZXF);
}

// V less 256 mx: what it takes from the row alone.
template <class Variation>
std::uint32_t rowCoordinate(const NoiseFrame& f, std::uint32_t y) {
    return 256u * (y + Variation::rowShift(f.pNoise, f.v.A[1], y)) + noiseDisplacement(f, y, f.v.ZYF);
}

template <class Variation, int BytesPerPixel, bool AddMode>
void noisePass(const NoiseFrame& f, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    const std::int32_t* T = f.pNoise;
    const NoiseFrameValues& v = f.v;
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
        const std::uint32_t rowV = rowCoordinate<Variation>(f, static_cast<std::uint32_t>(y));
        for (std::int32_t x = 0; x < frame.width; ++x) {
            const std::uint32_t ux = static_cast<std::uint32_t>(x);
            std::uint8_t mx = pIn[0] > pIn[1] ? pIn[0] : pIn[1];
            if (pIn[2] > mx) mx = pIn[2];

            const std::uint32_t u0 = 256u * (shiftedColumn<Variation>(f, ux) + mx);
            const std::uint32_t u = u0 + static_cast<std::uint32_t>(T[u0 & 0xFFFFu]) + columnDisplacement(f, ux);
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

// The scalar reference with the kernels' entry.
template <class Variation>
void noiseRowsScalar(const NoiseFrame& f, NoiseKernelState&, const EffectFrame& frame, std::int32_t y0,
                     std::int32_t y1) {
    if (frame.bytesPerPixel == 4) {
        if (f.v.bleed)
            noisePass<Variation, 4, true>(f, frame, y0, y1);
        else
            noisePass<Variation, 4, false>(f, frame, y0, y1);
    } else {
        if (f.v.bleed)
            noisePass<Variation, 3, true>(f, frame, y0, y1);
        else
            noisePass<Variation, 3, false>(f, frame, y0, y1);
    }
}

// A variation's kernel at one vector level, each level's in its own file
// under plasma_noise/kernels/: one function per variation and level, so that
// a library keeps its own variation's kernels only.
#if QEL_AVX_KERNELS
template <class Variation>
NoiseRowsKernel noiseKernelAvx2();
template <class Variation>
NoiseRowsKernel noiseKernelAvx512();
#endif

// The kernel of `level` for the variation; `level` must be one the processor runs.
template <class Variation>
NoiseRowsKernel noiseKernel(KernelLevel level) {
    switch (level) {
#if QEL_AVX_KERNELS
    case KernelLevel::avx512:
        return noiseKernelAvx512<Variation>();
    case KernelLevel::avx2:
        return noiseKernelAvx2<Variation>();
#endif
    default:
        return noiseRowsScalar<Variation>;
    }
}
