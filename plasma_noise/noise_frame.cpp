// The per-frame work both plasma-noise variations share, and the one place
// that picks the kernels that draw their pixels.
#include "framework/numeric.h"
#include "framework/wave_steps.h"
#include "plasma_noise/noise_machinery.h"
#include "plasma_noise/variation1.h"
#include "plasma_noise/variation2.h"

// Seeds that truncate to the same code share tables: 0.5701 and 0.5709 both give 570, so
// beginNoiseEffect rebuilds nothing between them.
std::int32_t seedCodeFromParameter(float randomSeed) {
    // The single-precision product is rounded before the truncation: 0.57 gives 570.
    const float product = randomSeed * 1000.0f;
    return truncToInt32(product);
}

NoiseFrameValues noiseFrameValues(const ParamValue* pParams, float rot1, float rot2, float rot3,
                                  bool hasBleed) {
    NoiseFrameValues v{};
    const float rots[3] = {rot1, rot2, rot3};
    for (int k = 0; k < 3; ++k) v.A[k] = phaseOf(rots[k]);

    const float freq = pParams[kFreqTemp].value + 0.1f;
    v.F = truncToInt32(freq * 12000.0f);
    for (int k = 0; k < 3; ++k) {
        const float mul = pParams[kMul1 + k].value + 0.1f;
        // Unlike F, the sum is widened to double before scaling; a parameter of 0.4 gives 0.5 and
        // m = 2048.
        v.m[k] = truncToInt32(static_cast<double>(mul) * 4096.0);
        v.K[k] = waveNumber(v.m[k], v.F);
        v.D[k] = waveStep(v.K[k]);
    }
    v.ZX = zoomOffset(pParams[kZoomOffsX].value);
    v.ZY = zoomOffset(pParams[kZoomOffsY].value);
    // noiseDisplacement multiplies the walked noise value by F8 and adds ZXF or ZYF, the zoom
    // offsets at the same scale, before its shift by 10.
    v.F8 = 8 * v.F;
    v.ZXF = v.ZX * v.F8;
    v.ZYF = v.ZY * v.F8;
    // Bits 0 to 2 square terms 1 to 3 in the passes; 0.25 gives 4, squaring term 3 alone.
    v.SM = truncToInt32(pParams[kSinMods].value * 16.0f);
    // The short-circuit keeps index 12 unread for a variation without it.
    v.bleed = hasBleed && pParams[kBleed].value > 0.5f;
    return v;
}

namespace {

// The per-frame work (seed check, rebuild, accumulators, constants) and the
// choice of kernel; the rows follow, maybe a band at a time.
template <class Variation>
NoisePrepared beginNoiseEffect(NoiseRenderer<Variation>& r, const EffectFrame& frame) {
    const ParamValue* pParams = frame.pParams;
    const std::int32_t seedCode = seedCodeFromParameter(pParams[kRandomSeed].value);
    // A rebuild uses the rebuild divisors, so a return to code 1000 after another seed gives
    // tables unlike those built at creation.
    if (seedCode != r.fSeedCode) {
        r.fSeedCode = seedCode;
        buildNoiseTables(r, seedCode, gRebuildWalkDivisors);
    }
    r.fRot1 = advanceAccumulator(r.fRot1, pParams[kRotStep1].value);
    r.fRot2 = advanceAccumulator(r.fRot2, pParams[kRotStep2].value);
    r.fRot3 = advanceAccumulator(r.fRot3, pParams[kRotStep3].value);
    NoisePrepared prepared;
    prepared.f = {r.fNoiseTable, r.fNoiseWords, r.fNoiseBytes, r.fWalkIndexTable,
                  noiseFrameValues(pParams, r.fRot1, r.fRot2, r.fRot3, Variation::kHasBleed)};
    // Chosen once per frame; the state starts with no columns, so the first band a vector kernel
    // draws fills them.
    prepared.drawRows = noiseKernel<Variation>(chosenKernelLevel());
    return prepared;
}

void drawNoiseRows(const NoisePrepared& prepared, const EffectFrame& frame, std::int32_t y0, std::int32_t y1) {
    // Kernels require a frame at least one pixel wide and a non-empty band, so both are checked
    // here.
    if (frame.width >= 1 && y0 < y1) prepared.drawRows(prepared.f, prepared.state, frame, y0, y1);
}

}  // namespace

NoisePrepared beginEffect(NoiseRenderer1& r, const EffectFrame& frame) { return beginNoiseEffect(r, frame); }
NoisePrepared beginEffect(NoiseRenderer2& r, const EffectFrame& frame) { return beginNoiseEffect(r, frame); }

void drawEffectRows(NoiseRenderer1&, const NoisePrepared& prepared, const EffectFrame& frame, std::int32_t y0,
                    std::int32_t y1) {
    drawNoiseRows(prepared, frame, y0, y1);
}
void drawEffectRows(NoiseRenderer2&, const NoisePrepared& prepared, const EffectFrame& frame, std::int32_t y0,
                    std::int32_t y1) {
    drawNoiseRows(prepared, frame, y0, y1);
}

void drawEffect(NoiseRenderer1& r, const EffectFrame& frame) {
    // The whole frame as a single band, with the state filled and read in one call.
    drawNoiseRows(beginEffect(r, frame), frame, 0, frame.height);
}
void drawEffect(NoiseRenderer2& r, const EffectFrame& frame) {
    drawNoiseRows(beginEffect(r, frame), frame, 0, frame.height);
}
