// What the vector kernels keep for each column of a strip.
#pragma once

#include <cstdint>

#include "framework/kernels/strips.h"
#include "plasma_noise/noise_machinery.h"

// Columns x0 ... x1 - 1 of a strip, then 32 more from column x0 for the spare
// lanes of a last step.
template <class Variation>
void fillNoiseColumns(const NoiseFrame& f, std::int32_t x0, std::int32_t x1, NoiseColumns& columns) {
    for (std::int32_t x = x0; x < x1 + 32; ++x) {
        const auto ux = static_cast<std::uint32_t>(x < x1 ? x : x0);
        const std::uint32_t shifted = shiftedColumn<Variation>(f, ux);
        columns.shifted[x - x0] = static_cast<std::int32_t>(shifted);
        columns.u[x - x0] = static_cast<std::int32_t>(256u * shifted + columnDisplacement(f, ux));
    }
}

// The columns of a strip: those of the frame's first strip from the state,
// filled on the frame's first band, the others filled into `scratch`.
template <class Variation>
const NoiseColumns& stripColumns(const NoiseFrame& f, NoiseKernelState& state, std::int32_t x0, std::int32_t x1,
                                 NoiseColumns& scratch) {
    if (x0 != 0) {
        fillNoiseColumns<Variation>(f, x0, x1, scratch);
        return scratch;
    }
    if (state.columns != x1) {
        fillNoiseColumns<Variation>(f, 0, x1, state.first);
        state.columns = x1;
    }
    return state.first;
}
