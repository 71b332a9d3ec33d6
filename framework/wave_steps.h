// Per-frame steps that the plasma and the plasma-noise renderers share.
#pragma once

#include <cstdint>

#include "framework/numeric.h"

// Signed 32-bit arithmetic that wraps modulo 2^32, done unsigned so that the
// compiler cannot assume the overflow away.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// One frame's advance of a phase accumulator, in single precision. A NaN
// step would poison the accumulator for the instance's life, so it counts as
// no step.
inline float advanceAccumulator(float rot, float rotStep) {
    const float step = (0.5f - rotStep) * 2.0f;
    const float next = rot + step;
    return next == next ? next : rot;
}

// The table offset of an accumulator: 64 entries per unit.
inline std::int32_t phaseOf(float rot) {
    return truncToInt32(rot * 64.0f);
}

inline std::int32_t waveNumber(std::int32_t m, std::int32_t F) {
    return wrapMul(wrapMul(m, F) >> 8, 804) >> 8;
}

// 0xFFFFF / K; a K of 0 (only from a NaN parameter) gives a flat wave.
inline std::int32_t waveStep(std::int32_t K) {
    return K != 0 ? 1048575 / K : 0;
}

inline std::int32_t zoomOffset(float zoom) {
    return truncToInt32(static_cast<double>(zoom) * 4096.0);
}
