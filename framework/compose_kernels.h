// The per-byte kernels behind composeFrame: the scalar reference and one
// table per vector level, each level in its own file under framework/kernels/,
// so that tests can hold every vectorised table against the scalar one.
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

// The reference, which the vector kernels also use for their last bytes.
void composeOverScalar(std::uint8_t* pDestination, const std::uint8_t* pSource, const std::uint8_t* pEffect,
                std::size_t count, std::uint32_t amount);
void composePlusScalar(std::uint8_t* pDestination, const std::uint8_t* pSource, const std::uint8_t* pEffect,
                std::size_t count, std::uint32_t amount);

// The over rule in 16-bit lanes. x / 255 is (x * 0x8081) >> 23 for every x
// below 2^16. The over rule's numerator reaches 2^24, so it is split:
//   (255 (255 - a) s + a^2 e + 32512) / 65025 = (A + G) / 255 with
//   A = (255 - a) s,  G = c1 e + 127 + (c0 e + 127) / 255,  a^2 = 255 c1 + c0,
// where every term, and A + G (at most 65152), fits 16 bits.
struct OverWeights {
    std::uint16_t keep, c1, c0;
    explicit OverWeights(std::uint32_t a)
        : keep(static_cast<std::uint16_t>(255 - a)), c1(static_cast<std::uint16_t>(a * a / 255)),
          c0(static_cast<std::uint16_t>(a * a % 255)) {}
};

#if QEL_SSE2_KERNELS
extern const ComposeKernels gComposeSse2;
#endif
#if QEL_AVX_KERNELS
extern const ComposeKernels gComposeAvx2;
extern const ComposeKernels gComposeAvx512;
#endif
