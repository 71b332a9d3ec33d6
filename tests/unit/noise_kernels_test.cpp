// The plasma-noise vector pixel passes against the scalar pass, byte for
// byte, at every vector level the processor runs: odd widths, rows narrower
// and wider than the per-row term table, strips, every Sin Mods value, both
// modes, random inputs and parameters, negative coordinates, and frames wider
// than the walk table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "framework/cpu.h"
#include "tests/support/kernel_levels.h"
#include "framework/kernels/strips.h"
#include "plasma_noise/noise_machinery.h"

#if QEL_AVX_KERNELS
namespace {

struct Case {
    std::int32_t width, height, bpp;
    float sinMods;
    float bleed;
    float zoomX;
    bool smooth = false;  // runs of even brightness, whose noise reads lie close together
};

template <class Renderer>
void compareLevels(Renderer& renderer, const Case& c, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ParamValue params[13] = {};
    for (ParamValue& p : params) p.value = unit(random);
    params[kZoomOffsX].value = c.zoomX;
    params[kSinMods].value = c.sinMods;
    params[kRandomSeed].value = 1.0f;  // the tables of instantiate: no rebuild
    params[kBleed].value = c.bleed;
    renderer.fRot1 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot2 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot3 = (unit(random) - 0.5f) * 4000.0f;

    const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * c.bpp;
    std::vector<std::uint8_t> input(bytes);
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    if (c.smooth)
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t x = i / c.bpp % c.width, y = i / c.bpp / c.width;
            input[i] = static_cast<std::uint8_t>((x / 48) * 53 + y * 3);
        }
    for (std::size_t i = 0; i < bytes && i < 64; ++i) input[i] = 0;  // black: U below zero
    std::vector<std::uint8_t> expected(bytes, 0xA5), actual(bytes, 0x5A), bands(bytes, 0x77);

    const KernelLevel before = chosenKernelLevel();
    const float rots[3] = {renderer.fRot1, renderer.fRot2, renderer.fRot3};
    forceKernelLevel(KernelLevel::scalar);
    drawEffect(renderer, EffectFrame{params, input.data(), expected.data(), c.width, c.height, c.bpp});
    for (KernelLevel level : vectorKernelLevels()) {
        forceKernelLevel(level);
        renderer.fRot1 = rots[0], renderer.fRot2 = rots[1], renderer.fRot3 = rots[2];
        drawEffect(renderer, EffectFrame{params, input.data(), actual.data(), c.width, c.height, c.bpp});
        EXPECT_EQ(actual, expected) << kernelLevelName(level) << ", " << c.width << " x " << c.height << " x "
                                    << c.bpp << ", Sin Mods " << c.sinMods << ", Bleed " << c.bleed;
        renderer.fRot1 = rots[0], renderer.fRot2 = rots[1], renderer.fRot3 = rots[2];
        drawInBands(renderer, EffectFrame{params, input.data(), bands.data(), c.width, c.height, c.bpp});
        EXPECT_EQ(bands, expected) << kernelLevelName(level) << " in bands, " << c.width << " x " << c.height
                                   << " x " << c.bpp;
    }
    forceKernelLevel(before);
}

template <class Renderer>
void checkVariation() {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    Renderer renderer{};
    ASSERT_TRUE(createRenderer(renderer));
    std::mt19937 random(77);
    // Below 256 columns term 3 is read per pixel, from 256 on through a per-row table.
    const std::int32_t widths[] = {1, 7, 9, 23, 61, 255, 256, 290, 33};
    int i = 0;
    for (int sm = 0; sm <= 16; ++sm)
        for (float bleed : {0.5f, 0.51f})
            for (int bpp : {3, 4}) {
                compareLevels(renderer, {widths[i % 9], 1 + i % 4, bpp, sm / 16.0f + 0.01f * (sm < 16), bleed,
                                         i % 2 ? 0.0f : 0.3f},
                              random);
                ++i;
            }
    compareLevels(renderer, {kStripWidth + 13, 3, 4, 0.2f, 0.7f, 0.1f}, random);  // two strips
    for (int bpp : {3, 4})
        for (float sinMods : {0.0f, 0.45f}) compareLevels(renderer, {700, 9, bpp, sinMods, 0.3f, 0.2f, true}, random);
    compareLevels(renderer, {70001, 1, 3, 0.4f, 0.2f, 0.9f}, random);  // past 65536 columns
    releaseRenderer(renderer);
}

TEST(NoiseKernels, Variation1) { checkVariation<NoiseRenderer1>(); }
TEST(NoiseKernels, Variation2) { checkVariation<NoiseRenderer2>(); }

}  // namespace
#endif
