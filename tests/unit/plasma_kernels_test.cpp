// Every plasma variation's vector pixel passes against the scalar reference, byte
// for byte: odd widths, strips, every Sin Mods value, both modes, random
// inputs and parameters, and coordinates that wrap past 2^31.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "framework/kernels/strips.h"
#include "plasma/variation1.h"
#include "tests/support/kernel_levels.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"

#if QEL_AVX_KERNELS
namespace {

constexpr std::uint32_t kParamCount = 13;  // room for every build's table

struct Case {
    std::int32_t width, height, bpp;
    float sinMods;
    float limit;  // at index 10 (read only by the variations that have it)
    std::vector<std::pair<std::uint32_t, float>> fixed = {};  // parameters not drawn at random
    void (*shape)(std::vector<std::uint8_t>& input, const Case&) = nullptr;  // after the random bytes
};

template <class Renderer>
void compareLevels(const Case& c, std::mt19937& random) {
    Renderer renderer{};
    ASSERT_TRUE(createRenderer(renderer));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ParamValue params[kParamCount] = {};
    for (ParamValue& p : params) p.value = unit(random);
    params[9].value = c.sinMods;
    params[10].value = c.limit;
    for (const auto& [index, value] : c.fixed) params[index].value = value;
    // Accumulators somewhere along their way, negative phases included.
    renderer.fRot1 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot2 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot3 = (unit(random) - 0.5f) * 4000.0f;

    const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * c.bpp;
    std::vector<std::uint8_t> input(bytes);
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    if (c.shape != nullptr) c.shape(input, c);
    std::vector<std::uint8_t> expected(bytes, 0xA5), actual(bytes, 0x5A);

    const KernelLevel before = chosenKernelLevel();
    forceKernelLevel(KernelLevel::scalar);
    Renderer reference = renderer;
    drawEffect(reference, EffectFrame{params, input.data(), expected.data(), c.width, c.height, c.bpp});
    for (KernelLevel level : vectorKernelLevels()) {
        forceKernelLevel(level);
        actual.assign(bytes, 0x5A);
        Renderer vector = renderer;
        Renderer banded = renderer;
        drawEffect(vector, EffectFrame{params, input.data(), actual.data(), c.width, c.height, c.bpp});
        EXPECT_EQ(vector.fRot1, reference.fRot1);
        EXPECT_EQ(actual, expected) << kernelLevelName(level) << ", " << c.width << " x " << c.height << " x "
                                    << c.bpp << ", Sin Mods " << c.sinMods << ", Limit " << c.limit;
        // The same frame drawn in bands of a few rows, as the frame paths draw it.
        std::vector<std::uint8_t> bands(bytes, 0x77);
        drawInBands(banded, EffectFrame{params, input.data(), bands.data(), c.width, c.height, c.bpp});
        EXPECT_EQ(bands, expected) << kernelLevelName(level) << " in bands, " << c.width << " x " << c.height
                                   << " x " << c.bpp;
    }
    forceKernelLevel(before);
    releaseRenderer(renderer);
}

std::vector<Case> cases() {
    std::vector<Case> all;
    const std::int32_t widths[] = {1, 7, 8, 9, 17, 23, 33, 61};
    int i = 0;
    for (int sm = 0; sm <= 16; ++sm) {
        for (float limit : {0.5f, 0.51f}) {
            for (int bpp : {3, 4}) {
                all.push_back({widths[i % 8], 1 + i % 4, bpp, sm / 16.0f + 0.01f * (sm < 16), limit});
                ++i;
            }
        }
    }
    all.push_back({kStripWidth + 13, 2, 4, 0.0f, 0.7f});  // two strips
    all.push_back({kStripWidth * 2, 1, 3, 0.3f, 0.2f});
    all.push_back({13, kStripRows + 40, 4, 0.1f, 0.9f});  // two strips down
    return all;
}

template <class Renderer>
void checkVariation() {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(2026);
    for (const Case& c : cases()) compareLevels<Renderer>(c, random);
    // One row long enough for 256 x + offsets to pass 2^31 and wrap.
    compareLevels<Renderer>({8400000, 1, 3, 0.0f, 0.8f}, random);
}

TEST(PlasmaKernels, Variation1) { checkVariation<PlasmaRenderer<Variation1Rules<10>>>(); }
TEST(PlasmaKernels, Variation2) { checkVariation<PlasmaRenderer<Variation2Rules>>(); }
TEST(PlasmaKernels, Variation3) { checkVariation<PlasmaRenderer<Variation3Rules>>(); }
TEST(PlasmaKernels, Variation4) { checkVariation<PlasmaRenderer<Variation4Rules>>(); }
// Variation 4's corners: the warp field wrapping (high Freq Temp and Zoom
// Offs X), flat waves (D = 0), and a wrapped OY with Y = 0 in rows 7202 ...
// 7401, where the input's brightness shifts are made to meet it.
constexpr std::int32_t kRowOfZeroY = 7401;  // 256 y + OY + 1 = 0

void brightnessMeetsZeroY(std::vector<std::uint8_t>& input, const Case& c) {
    for (std::int32_t shift = 0; shift < 200; ++shift) {
        // The least M with (200 M) >> 8 = shift, in the first byte; the others no brighter.
        const auto M = static_cast<std::uint8_t>((256 * shift + 199) / 200);
        std::uint8_t* pRow = input.data() + static_cast<std::size_t>(kRowOfZeroY - shift) * c.width * c.bpp;
        for (std::int32_t x = 0; x < c.width; ++x) {
            std::uint8_t* p = pRow + static_cast<std::size_t>(x) * c.bpp;
            p[0] = M;
            p[1] = static_cast<std::uint8_t>(p[1] % (M + 1));
            p[2] = static_cast<std::uint8_t>(p[2] % (M + 1));
        }
    }
}

TEST(PlasmaKernels, Variation4Corners) {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    const float freqTemp = 0.99844205f;
    const float zoomY = 4089.0f / 4096.0f;
    ASSERT_EQ(Variation4Rules::frequency(freqTemp), 71987);
    ASSERT_EQ(wrapMul(8 * 71987, zoomOffset(zoomY)) >> 10, -256 * kRowOfZeroY - 1);
    std::mt19937 random(404);
    for (float sinMods : {0.0f, 0.57f, 0.95f}) {
        compareLevels<PlasmaRenderer<Variation4Rules>>({61, 5, 4, sinMods, 0.5f, {{0, 1.0f}, {7, 1.0f}}}, random);
        compareLevels<PlasmaRenderer<Variation4Rules>>(
            {33, 3, 3, sinMods, 0.5f, {{0, 1.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}}}, random);
        // Mul2 0: wave 2's largest step, so that Y read as 1 shows.
        compareLevels<PlasmaRenderer<Variation4Rules>>(
            {33, kRowOfZeroY + 1, 3, sinMods, 0.5f, {{0, freqTemp}, {5, 0.0f}, {8, zoomY}},
             brightnessMeetsZeroY},
            random);
    }
}

TEST(PlasmaKernels, Variation5) { checkVariation<PlasmaRenderer<Variation5Rules<10>>>(); }

}  // namespace
#endif
