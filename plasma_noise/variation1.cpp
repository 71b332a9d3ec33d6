// Plasma-noise variation 1: the plain coordinates, term 2 counted twice, and
// "Bleed" switching to the add mode.
#include "plasma_noise/noise_machinery.h"

// Variation 1's rules are a weight of 2 on term 2 and a true kHasBleed.
struct NoiseVariation1 {
    static constexpr bool kHasBleed = true;
    static constexpr std::int32_t kTerm2Weight = 2;
    // Ignores the table, offset and coordinate, so variation 1 leaves columns unshifted, and rows
    // likewise below.
    static std::uint32_t columnShift(const std::int32_t*, std::int32_t, std::uint32_t) { return 0; }
    static std::uint32_t rowShift(const std::int32_t*, std::int32_t, std::uint32_t) { return 0; }
};

void drawEffect(NoiseRenderer1& r, const EffectFrame& frame) { drawNoiseEffect(r, frame); }

// The NoisePrepared that beginEffect returns is what drawEffectRows takes once per band of rows
// y0..y1, while drawEffect covers the whole frame in one call.
NoisePrepared beginEffect(NoiseRenderer1& r, const EffectFrame& frame) {
    return noise_detail::prepareNoiseFrame(r, frame);
}

void drawEffectRows(NoiseRenderer1& r, const NoisePrepared& prepared, const EffectFrame& frame,
                    std::int32_t y0, std::int32_t y1) {
    noise_detail::drawNoiseRows(r, prepared, frame, y0, y1);
}
