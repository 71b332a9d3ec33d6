// Every renderer family's vector kernel levels against its scalar reference,
// byte for byte, whole frames and frames drawn in bands: odd widths, strips,
// every Sin Mods value, both modes, both pixel sizes, random inputs and
// parameters, and the corners where coordinates wrap or reach 0.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "framework/kernels/strips.h"
#include "plasma/variation1.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"
#include "plasma_noise/noise_machinery.h"
#include "plasma_noise/variation1.h"
#include "plasma_noise/variation2.h"
#include "tests/support/kernel_levels.h"

#if QEL_AVX_KERNELS
namespace {

constexpr std::uint32_t kParamCount = 13;  // room for every build's table
constexpr std::uint32_t kSinMods = 9;
constexpr std::uint32_t kLimit = 10;  // where the plasma variations below read it
constexpr std::uint32_t kBleed = 12;
constexpr std::uint32_t kRandomSeed = 10;

struct Case {
    std::int32_t width, height, bpp;
    float sinMods;
    float mode;  // Limit or Bleed
    std::vector<std::pair<std::uint32_t, float>> fixed = {};  // parameters not drawn at random
    void (*shape)(std::vector<std::uint8_t>& input, const Case&) = nullptr;  // after the random bytes
};

// Draws the case's frame from copies of `start` at the scalar level and at
// every vector level, whole and in bands of a few rows; a vector level must
// not draw it with the scalar reference.
template <class Rules, bool kCos>
PlasmaRowsKernel scalarReference(const PlasmaRenderer<Rules, kCos>&) {
    return plasmaRowsScalar<Rules>;
}
template <class Variation>
NoiseRowsKernel scalarReference(const NoiseRenderer<Variation>&) {
    return noiseRowsScalar<Variation>;
}

template <class Renderer>
void expectLevelsMatch(const Renderer& start, std::uint32_t modeIndex, const Case& c, KernelLevel lowest,
                       std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ParamValue params[kParamCount] = {};
    for (ParamValue& p : params) p.value = unit(random);
    params[kSinMods].value = c.sinMods;
    params[modeIndex].value = c.mode;
    for (const auto& [index, value] : c.fixed) params[index].value = value;
    Renderer renderer = start;
    // Accumulators somewhere along their way, negative phases included.
    renderer.fRot1 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot2 = (unit(random) - 0.5f) * 4000.0f;
    renderer.fRot3 = (unit(random) - 0.5f) * 4000.0f;

    const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * c.bpp;
    std::vector<std::uint8_t> input(bytes);
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    // Black first pixels: coordinates below zero in the plasma-noise passes.
    for (std::size_t i = 0; i < bytes && i < 64; ++i) input[i] = 0;
    if (c.shape != nullptr) c.shape(input, c);
    const auto frameInto = [&](std::vector<std::uint8_t>& effect) {
        return EffectFrame{params, input.data(), effect.data(), c.width, c.height, c.bpp};
    };

    const KernelLevel before = chosenKernelLevel();
    forceKernelLevel(KernelLevel::scalar);
    std::vector<std::uint8_t> expected(bytes, 0xA5);
    Renderer reference = renderer;
    drawEffect(reference, frameInto(expected));
    for (KernelLevel level : vectorKernelLevels(lowest)) {
        forceKernelLevel(level);
        std::vector<std::uint8_t> whole(bytes, 0x5A), bands(bytes, 0x77);
        Renderer probe = renderer;
        ASSERT_NE(beginEffect(probe, frameInto(whole)).drawRows, scalarReference(renderer))
            << kernelLevelName(level) << " draws with the scalar reference";
        Renderer vector = renderer;
        drawEffect(vector, frameInto(whole));
        EXPECT_EQ(vector.fRot1, reference.fRot1);
        EXPECT_TRUE(whole == expected) << kernelLevelName(level) << ", " << c.width << " x " << c.height << " x "
                                       << c.bpp << ", Sin Mods " << c.sinMods << ", mode " << c.mode;
        Renderer banded = renderer;
        drawInBands(banded, frameInto(bands));
        EXPECT_TRUE(bands == expected) << kernelLevelName(level) << " in bands, " << c.width << " x " << c.height
                                       << " x " << c.bpp;
    }
    forceKernelLevel(before);
}

// `lowest`: the lowest level with kernels for the renderer.
template <class Renderer>
void expectCasesMatch(std::uint32_t modeIndex, const std::vector<Case>& cases, KernelLevel lowest = KernelLevel::avx2) {
    if (vectorKernelLevels(lowest).empty()) GTEST_SKIP() << "no " << kernelLevelName(lowest);
    Renderer renderer{};
    ASSERT_TRUE(createRenderer(renderer));
    std::mt19937 random(2026);
    for (const Case& c : cases) expectLevelsMatch(renderer, modeIndex, c, lowest, random);
    releaseRenderer(renderer);
}

// Every Sin Mods value in both modes and both pixel sizes, at odd widths
// (narrower and wider than a step, and than the plasma-noise row table),
// then frames of two strips across and down.
std::vector<Case> commonCases(std::vector<std::pair<std::uint32_t, float>> fixed) {
    const std::int32_t widths[] = {1, 7, 8, 9, 17, 23, 33, 61, 255, 256, 290};
    std::vector<Case> all;
    int i = 0;
    for (int sm = 0; sm <= 16; ++sm)
        for (float mode : {0.5f, 0.51f})
            for (int bpp : {3, 4}) {
                all.push_back({widths[i % 11], 1 + i % 4, bpp, sm / 16.0f + 0.01f * (sm < 16), mode, fixed});
                ++i;
            }
    all.push_back({kStripWidth + 13, 2, 4, 0.0f, 0.7f, fixed});
    all.push_back({kStripWidth * 2, 1, 3, 0.3f, 0.2f, fixed});
    all.push_back({13, kStripRows + 40, 4, 0.1f, 0.9f, fixed});
    return all;
}

std::vector<Case> plasmaCases() {
    std::vector<Case> all = commonCases({});
    // One row long enough for 256 x + offsets to pass 2^31 and wrap.
    all.push_back({8400000, 1, 3, 0.0f, 0.8f});
    return all;
}

// Variation 4's corners: the warp field wrapping (high Freq Temp and Zoom
// Offs X), flat waves (D = 0), and a wrapped OY with Y = 0 in rows 7202 ...
// 7401, where the input's brightness shifts are made to meet it.
constexpr std::int32_t kRowOfZeroY = 7401;  // 256 y + OY + 1 = 0
constexpr float kZeroYFreqTemp = 0.99844205f;
constexpr float kZeroYZoom = 4089.0f / 4096.0f;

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

std::vector<Case> variation4Corners() {
    std::vector<Case> all;
    for (float sinMods : {0.0f, 0.57f, 0.95f}) {
        all.push_back({61, 5, 4, sinMods, 0.5f, {{0, 1.0f}, {7, 1.0f}}});
        all.push_back({33, 3, 3, sinMods, 0.5f, {{0, 1.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}}});
        // Mul2 0: wave 2's largest step, so that Y read as 1 shows.
        all.push_back({33, kRowOfZeroY + 1, 3, sinMods, 0.5f, {{0, kZeroYFreqTemp}, {5, 0.0f}, {8, kZeroYZoom}},
                       brightnessMeetsZeroY});
    }
    return all;
}

// Variation 5: the widest frames its 16-bit lanes take and the first ones
// they leave to the AVX2 kernel, at the largest warp (every parameter 1; 520
// rows read every row index of the period) and at the smallest.
std::vector<Case> variation5Widths() {
    std::vector<std::pair<std::uint32_t, float>> largest, smallest;
    for (std::uint32_t k = 0; k < 9; ++k) {
        largest.push_back({k, 1.0f});
        smallest.push_back({k, 0.0f});
    }
    std::vector<Case> all{{8192, 520, 4, 1.0f, 1.0f, largest}, {8193, 3, 3, 1.0f, 1.0f, largest}};
    for (std::int32_t width : {8192, 8193})
        for (std::int32_t bpp : {3, 4}) all.push_back({width, 3, bpp, 0.5f, 0.0f, smallest});  // chain products
    return all;
}

// The plasma-noise tables of instantiate (Random Seed 1.0: no rebuild), both
// zoom ends, runs of even brightness, whose noise reads lie close together,
// and frames wider than the walk table.
void smoothRuns(std::vector<std::uint8_t>& input, const Case& c) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::size_t x = i / c.bpp % c.width, y = i / c.bpp / c.width;
        input[i] = static_cast<std::uint8_t>((x / 48) * 53 + y * 3);
    }
}

std::vector<Case> noiseCases() {
    std::vector<Case> all = commonCases({{kRandomSeed, 1.0f}, {7, 0.3f}});
    for (std::size_t i = 0; i < all.size(); i += 2) all[i].fixed.push_back({7, 0.0f});
    for (int bpp : {3, 4})
        for (float sinMods : {0.0f, 0.45f})
            all.push_back({700, 9, bpp, sinMods, 0.3f, {{kRandomSeed, 1.0f}, {7, 0.2f}}, smoothRuns});
    all.push_back({70001, 1, 3, 0.4f, 0.2f, {{kRandomSeed, 1.0f}, {7, 0.9f}}});
    return all;
}

TEST(KernelLevels, PlasmaVariation1) {
    expectCasesMatch<PlasmaRenderer<Variation1Rules<kLimit>>>(kLimit, plasmaCases(), KernelLevel::sse2);
}
TEST(KernelLevels, PlasmaVariation2) {
    expectCasesMatch<PlasmaRenderer<Variation2Rules>>(kLimit, plasmaCases(), KernelLevel::sse2);
}
TEST(KernelLevels, PlasmaVariation3) {
    expectCasesMatch<PlasmaRenderer<Variation3Rules>>(kLimit, plasmaCases(), KernelLevel::sse2);
}
TEST(KernelLevels, PlasmaVariation4) {
    std::vector<Case> cases = plasmaCases();
    for (Case& c : variation4Corners()) cases.push_back(std::move(c));
    expectCasesMatch<PlasmaRenderer<Variation4Rules>>(kLimit, cases);
}
TEST(KernelLevels, PlasmaVariation5) {
    std::vector<Case> cases = plasmaCases();
    for (Case& c : variation5Widths()) cases.push_back(std::move(c));
    expectCasesMatch<PlasmaRenderer<Variation5Rules<kLimit>>>(kLimit, cases);
}
TEST(KernelLevels, PlasmaNoiseVariation1) { expectCasesMatch<NoiseRenderer1>(kBleed, noiseCases()); }
TEST(KernelLevels, PlasmaNoiseVariation2) { expectCasesMatch<NoiseRenderer2>(kBleed, noiseCases()); }

// The corners above are where they are meant to be.
TEST(KernelLevels, Variation4ZeroYCorner) {
    ASSERT_EQ(Variation4Rules::frequency(kZeroYFreqTemp), 71987);
    EXPECT_EQ(wrapMul(8 * 71987, zoomOffset(kZeroYZoom)) >> 10, -256 * kRowOfZeroY - 1);
}

}  // namespace
#endif
