// Plasma-noise variation 1: the plain coordinates, term 2 counted twice, and
// "Bleed" switching to the add mode.
#pragma once

#include <cstdint>

struct NoiseVariation1 {
    static constexpr bool kHasBleed = true;
    static constexpr std::int32_t kTerm2Weight = 2;
    static std::uint32_t columnShift(const std::int32_t*, std::int32_t, std::uint32_t) { return 0; }
    static std::uint32_t rowShift(const std::int32_t*, std::int32_t, std::uint32_t) { return 0; }
};
