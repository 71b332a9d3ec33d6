// The frames whose variation 5 the vector kernels draw in 16-bit lanes: with
// these constants their sums stay within 16 bits (see the AVX-512 kernel).
#pragma once

#include <cstdint>

#include "plasma/wave_machinery.h"

namespace variation5_words {

constexpr std::int32_t kWidth = 8192;
constexpr std::int32_t kHeight = 8000000;  // 256 y + v + 1 stays below 2^31

inline bool draws(const PlasmaFrame& f, const EffectFrame& frame) {
    const WaveFrame& w = f.waves;
    return frame.width <= kWidth && frame.height <= kHeight && w.F >= 0 && w.F <= 12138 && w.ZX >= 0 &&
           w.ZX <= 4096 && w.ZY >= 0 && w.ZY <= 4096 && w.D[0] <= 255 && w.D[1] <= 255 && w.D[2] <= 255;
}

}  // namespace variation5_words
