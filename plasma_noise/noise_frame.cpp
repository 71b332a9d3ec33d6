// The per-frame values both plasma-noise variations compute from their parameters.
#include "framework/numeric.h"
#include "framework/wave_steps.h"
#include "plasma_noise/noise_renderer.h"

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
        v.m[k] = truncToInt32(static_cast<double>(mul) * 4096.0);
        v.K[k] = waveNumber(v.m[k], v.F);
        v.D[k] = waveStep(v.K[k]);
    }
    v.ZX = zoomOffset(pParams[kZoomOffsX].value);
    v.ZY = zoomOffset(pParams[kZoomOffsY].value);
    v.F8 = 8 * v.F;
    v.ZXF = v.ZX * v.F8;
    v.ZYF = v.ZY * v.F8;
    v.SM = truncToInt32(pParams[kSinMods].value * 16.0f);
    v.bleed = hasBleed && pParams[kBleed].value > 0.5f;
    return v;
}
