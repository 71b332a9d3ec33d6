// Plasma-noise variation 2: both coordinates pushed by noise that slides with
// A1 along the row and with A2 down the frame, equal terms, multiply mode only.
#include "plasma_noise/noise_machinery.h"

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

void drawEffect(NoiseRenderer2& r, const EffectFrame& frame) { drawNoiseEffect(r, frame); }

NoisePrepared beginEffect(NoiseRenderer2& r, const EffectFrame& frame) {
    return noise_detail::prepareNoiseFrame(r, frame);
}

void drawEffectRows(NoiseRenderer2& r, const NoisePrepared& prepared, const EffectFrame& frame,
                    std::int32_t y0, std::int32_t y1) {
    noise_detail::drawNoiseRows(r, prepared, frame, y0, y1);
}
