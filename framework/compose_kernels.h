// The per-byte kernels behind composeFrame, one set per kernel level, so that
// tests can hold every vectorised set against the scalar one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/cpu.h"

struct ComposeKernels {
    // Over rule on `count` bytes.
    void (*over)(std::uint8_t* pDestination, const std::uint8_t* pSource,
                 const std::uint8_t* pEffect, std::size_t count, std::uint32_t amount);
    // Plus rule on `count` four-byte pixels; the fourth byte is the source's.
    void (*plus)(std::uint8_t* pDestination, const std::uint8_t* pSource,
                 const std::uint8_t* pEffect, std::size_t count, std::uint32_t amount);
};

// The destination may be the source itself, but must not overlap it otherwise.
// `level` must be one the processor runs (cpuRuns).
const ComposeKernels& composeKernels(KernelLevel level);
