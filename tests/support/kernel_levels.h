// The vector kernel levels this processor runs, for tests that compare each
// with the scalar reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/cpu.h"
#include "framework/renderer.h"

inline std::vector<KernelLevel> vectorKernelLevels(KernelLevel lowest = KernelLevel::avx2) {
    std::vector<KernelLevel> levels;
    for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
        if (level >= lowest && cpuRuns(level)) levels.push_back(level);
    return levels;
}

// Draws a frame in bands of one, two and three rows in turn, as the frame
// paths draw it band by band.
template <class Renderer>
void drawInBands(Renderer& renderer, const EffectFrame& frame) {
    const auto prepared = beginEffect(renderer, frame);
    for (std::int32_t y0 = 0, step = 1; y0 < frame.height; y0 += step, step = step % 3 + 1)
        drawEffectRows(renderer, prepared, frame, y0, std::min(frame.height, y0 + step));
}
