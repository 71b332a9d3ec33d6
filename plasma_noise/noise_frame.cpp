// The per-frame values both plasma-noise variations compute from their parameters.
#include "framework/numeric.h"
#include "plasma_noise/noise_renderer.h"

std::int32_t seedCodeFromParameter(float randomSeed) {
    // The single-precision product is rounded before the truncation: 0.57 gives 570.
    const float product = randomSeed * 1000.0f;
    return truncToInt32(product);
}

float advanceNoiseAccumulator(float rot, float rotStep) {
    const float step = (0.5f - rotStep) * 2.0f;
    const float next = rot + step;
    // A NaN step would stop the pattern for the instance's life: it holds still instead.
    return next == next ? next : rot;
}

NoiseFrameValues noiseFrameValues(const ParamValue* pParams, float rot1, float rot2, float rot3,
                                  bool hasBleed) {
    NoiseFrameValues v{};
    const float rots[3] = {rot1, rot2, rot3};
    for (int k = 0; k < 3; ++k) v.A[k] = truncToInt32(rots[k] * 64.0f);

    const float freq = pParams[kFreqTemp].value + 0.1f;
    v.F = truncToInt32(freq * 12000.0f);
    for (int k = 0; k < 3; ++k) {
        const float mul = pParams[kMul1 + k].value + 0.1f;
        v.m[k] = truncToInt32(static_cast<double>(mul) * 4096.0);
        // Both factors are bounded (m <= 4505, F <= 13200), so no product wraps.
        v.K[k] = (((v.m[k] * v.F) >> 8) * 804) >> 8;
        // A NaN parameter gives K = 0: no step rather than a division by zero.
        v.D[k] = v.K[k] != 0 ? 1048575 / v.K[k] : 0;
    }
    v.ZX = truncToInt32(static_cast<double>(pParams[kZoomOffsX].value) * 4096.0);
    v.ZY = truncToInt32(static_cast<double>(pParams[kZoomOffsY].value) * 4096.0);
    v.F8 = 8 * v.F;
    v.ZXF = v.ZX * v.F8;
    v.ZYF = v.ZY * v.F8;
    v.SM = truncToInt32(pParams[kSinMods].value * 16.0f);
    v.bleed = hasBleed && pParams[kBleed].value > 0.5f;
    return v;
}
