// Variation 5's vector passes against the scalar reference where the shared
// kernel cases do not reach: the widest frames its 16-bit lanes take and the
// first ones they leave to the AVX2 pass, and the largest warp.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plasma/variation5.h"
#include "tests/support/kernel_levels.h"

#if QEL_AVX_KERNELS
namespace {

using Renderer = PlasmaRenderer<Variation5Rules<10>>;
constexpr std::uint32_t kParamCount = 13;

struct Params {
    ParamValue values[kParamCount];
    explicit Params(float all) {
        for (ParamValue& p : values) p.value = all;
    }
};

// Rows y0 to y1 - 1 of a width x height frame, drawn by the scalar pass and by
// every vector level from copies of renderer, byte for byte the same.
void expectLevelsMatch(const Renderer& renderer, const Params& params, std::int32_t width, std::int32_t height,
                       std::int32_t bpp, std::int32_t y0, std::int32_t y1) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * bpp;
    std::vector<std::uint8_t> input(bytes);
    std::mt19937 random(55);
    const std::size_t first = static_cast<std::size_t>(width) * y0 * bpp;
    for (std::size_t i = first; i < static_cast<std::size_t>(width) * y1 * bpp; ++i)
        input[i] = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> expected(bytes, 0xA5), actual;
    const EffectFrame frame{params.values, input.data(), expected.data(), width, height, bpp};

    const KernelLevel before = chosenKernelLevel();
    forceKernelLevel(KernelLevel::scalar);
    Renderer reference = renderer;
    drawEffectRows(reference, beginEffect(reference, frame), frame, y0, y1);
    for (KernelLevel level : vectorKernelLevels()) {
        forceKernelLevel(level);
        actual.assign(bytes, 0xA5);
        Renderer vector = renderer;
        const EffectFrame vectorFrame{params.values, input.data(), actual.data(), width, height, bpp};
        drawEffectRows(vector, beginEffect(vector, vectorFrame), vectorFrame, y0, y1);
        EXPECT_TRUE(actual == expected) << kernelLevelName(level) << ", " << width << " x " << height << " x "
                                        << bpp << ", rows " << y0 << " to " << y1;
    }
    forceKernelLevel(before);
}

class Variation5Kernels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
        ASSERT_TRUE(createRenderer(renderer));
    }
    void TearDown() override { releaseRenderer(renderer); }
    Renderer renderer{};
};

TEST_F(Variation5Kernels, WidestFramesAndLargestWarp) {
    // Every parameter 1: the highest frequency and the whole zoom, so u and v
    // reach their maximum; 520 rows read every row index of the period.
    Params largest(1.0f);
    expectLevelsMatch(renderer, largest, 8192, 520, 4, 0, 520);
    Params smallest(0.0f);
    smallest.values[9].value = 0.5f;  // chain products
    for (std::int32_t width : {8192, 8193})
        for (std::int32_t bpp : {3, 4}) expectLevelsMatch(renderer, smallest, width, 3, bpp, 0, 3);
    expectLevelsMatch(renderer, largest, 8193, 3, 3, 0, 3);
}

}  // namespace
#endif
