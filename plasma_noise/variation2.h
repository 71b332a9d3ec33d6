// Plasma-noise variation 2: both coordinates pushed by noise that slides with
// A1 along the row and with A2 down the frame, equal terms, multiply mode only.
#pragma once

#include <cstdint>

struct NoiseVariation2 {
    static constexpr bool kHasBleed = false;
    static constexpr std::int32_t kTerm2Weight = 1;
    static std::uint32_t columnShift(const std::int32_t* T, std::int32_t a1, std::uint32_t x) {
        return static_cast<std::uint32_t>(T[(static_cast<std::uint32_t>(a1) + x) & 0xFFFFu]);
    }
    static std::uint32_t rowShift(const std::int32_t* T, std::int32_t a2, std::uint32_t y) {
        return static_cast<std::uint32_t>(T[(static_cast<std::uint32_t>(a2) + y) & 0xFFFFu]);
    }
};
