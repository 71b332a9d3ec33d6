// Plasma variations 4 and 5 through plugMain: the worked first frames on a
// 64 x 48 frame at both depths, both builds of each, and all-NaN parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

// A 64 x 48 frame; the last worked pixel, (63, 47), is its bottom-right corner.
constexpr std::uint32_t kWidth = 64, kHeight = 48;

// Input bytes and expected colour bytes for one pixel; variation 4's saturated list is zero-filled
// and never read, because without a Limit only one mode runs.
struct WorkedPixel {
    std::uint32_t x, y;
    std::uint8_t in[4];
    std::uint8_t wrapped[3], saturated[3];  // variation 4 has only the first
};

const WorkedPixel kVariation4Pixels[] = {
    {0, 0, {10, 100, 250, 128}, {2, 11, 26}, {}},
    {20, 10, {40, 80, 120, 200}, {86, 106, 126}, {}},
    {63, 47, {0, 0, 0, 0}, {127, 127, 127}, {}},
};
// The 255 pixel at (63, 47) comes out as 43 when the sum wraps and as 255 when it saturates.
const WorkedPixel kVariation5Pixels[] = {
    {0, 0, {10, 100, 250, 128}, {194, 28, 178}, {194, 255, 255}},
    {20, 10, {40, 80, 120, 200}, {199, 239, 23}, {199, 239, 255}},
    {63, 47, {255, 255, 255, 255}, {43, 43, 43}, {255, 255, 255}},
};

// A limitIndex of -1 stands for variation 4; the helpers below take any non-negative index as
// variation 5.
struct Build {
    const char* name;
    std::uint32_t amountIndex;
    int limitIndex;  // -1: no Limit
};

template <std::size_t N>
std::vector<std::uint8_t> workedInput(const WorkedPixel (&pixels)[N], std::uint32_t bpp) {
    std::vector<std::uint8_t> frame = patternFrame(kWidth * kHeight * bpp);
    for (const WorkedPixel& p : pixels)
        std::memcpy(frame.data() + (p.y * kWidth + p.x) * bpp, p.in, bpp);
    return frame;
}

// The first frame after instantiate at "FX Amount" 1, optionally with a Limit.
template <std::size_t N>
std::vector<std::uint8_t> firstFrame(const PluginLibrary& plugin, const Build& build,
                                     const WorkedPixel (&pixels)[N], std::uint32_t depth,
                                     float limit) {
    const std::uint32_t bpp = depth == FF_DEPTH_24 ? 3 : 4;
    const FFWord h = plugin.instantiate(kWidth, kHeight, depth);
    EXPECT_NE(h, FF_FAIL);
    plugin.setParameter(h, build.amountIndex, 1.0f);
    // A build without a Limit ignores the limit argument.
    if (build.limitIndex >= 0) plugin.setParameter(h, build.limitIndex, limit);
    std::vector<std::uint8_t> frame = workedInput(pixels, bpp);
    EXPECT_EQ(plugin.processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(plugin.deInstantiate(h), FF_SUCCESS);
    return frame;
}

template <std::size_t N>
void checkWorkedFrames(const Build (&builds)[2], const WorkedPixel (&pixels)[N]) {
    // Only the first build is checked, so both builds of a pair must either have a Limit or lack
    // one.
    const bool hasLimit = builds[0].limitIndex >= 0;
    const float limits[2] = {0.5f, 0.51f};  // wrapping, saturating
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const std::uint32_t bpp = depth == FF_DEPTH_24 ? 3 : 4;
        // Wrapping and saturating modes where a Limit exists, otherwise a single pass.
        for (int mode = 0; mode < (hasLimit ? 2 : 1); ++mode) {
            std::vector<std::uint8_t> outputs[2];
            for (int b = 0; b < 2; ++b) {
                SCOPED_TRACE(testing::Message() << builds[b].name << " bpp " << bpp << " mode " << mode);
                // Each build, depth and mode loads the library afresh, and firstFrame makes and
                // ends its own instance.
                auto plugin = loadPlugin(pluginPath(builds[b].name));
                ASSERT_TRUE(plugin);
                outputs[b] = firstFrame(*plugin, builds[b], pixels, depth, limits[mode]);
                for (const WorkedPixel& p : pixels) {
                    const std::uint8_t* pOut = outputs[b].data() + (p.y * kWidth + p.x) * bpp;
                    const std::uint8_t* expected = mode == 1 ? p.saturated : p.wrapped;
                    for (int i = 0; i < 3; ++i)
                        EXPECT_EQ(pOut[i], expected[i]) << p.x << "," << p.y << " byte " << i;
                    if (bpp == 4) {
                        EXPECT_EQ(pOut[3], p.in[3]);  // the plus rule keeps it
                    }
                }
            }
            EXPECT_EQ(outputs[0], outputs[1]) << "plain and alpha builds differ, bpp " << bpp;
        }
    }
}

TEST(PlasmaVariation4, WorkedFirstFrameInBothBuilds) {
    // Alpha build with its amount at 11, plain build at 10; variation 4 has no Limit.
    const Build builds[2] = {{"QelAurora4A", 11, -1}, {"QelAurora4", 10, -1}};
    checkWorkedFrames(builds, kVariation4Pixels);
}

TEST(PlasmaVariation5, WorkedFirstFrameInBothBuildsAndModes) {
    // Alpha build: Limit at 10 and amount at 12; plain build: amount at 10 and Limit at 11.
    const Build builds[2] = {{"QelAurora5A", 12, 10}, {"QelAurora5", 10, 11}};
    checkWorkedFrames(builds, kVariation5Pixels);
}

TEST(PlasmaVariation45, SecondFrameMovesOn) {
    for (const char* name : {"QelAurora4A", "QelAurora5A"}) {
        auto plugin = loadPlugin(pluginPath(name));
        ASSERT_TRUE(plugin);
        const FFWord h = plugin->instantiate(kWidth, kHeight, FF_DEPTH_32);
        ASSERT_NE(h, FF_FAIL);
        // Identical inputs and default parameters: the outputs can only differ if the instance's
        // state moved and the default amount composes something.
        std::vector<std::uint8_t> first = patternFrame(kWidth * kHeight * 4), second = first;
        ASSERT_EQ(plugin->processFrame(h, first.data()), FF_SUCCESS);
        ASSERT_EQ(plugin->processFrame(h, second.data()), FF_SUCCESS);
        EXPECT_NE(first, second) << name;
        EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    }
}

// All-NaN parameters: F, m and the zooms count as 0 and the accumulators stay,
// so every wave reads entry 0 (-214) at every pixel and every frame: a flat
// picture. Variation 5 then adds P = (5 x -214) / 3 & 0xFF = 156, wrapping.
TEST(PlasmaVariation45, NaNParametersDrawAFlatWave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Build builds[] = {{"QelAurora4A", 11, -1}, {"QelAurora4", 10, -1},
                            {"QelAurora5A", 12, 10}, {"QelAurora5", 10, 11}};
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        auto plugin = loadPlugin(pluginPath(build.name));
        ASSERT_TRUE(plugin);
        // A Limit index exists only in the variation 5 builds, which marks them.
        const bool variation5 = build.limitIndex >= 0;
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            const std::uint32_t bpp = depth == FF_DEPTH_24 ? 3 : 4;
            const FFWord h = plugin->instantiate(9, 5, depth);
            ASSERT_NE(h, FF_FAIL);
            for (std::uint32_t i = 0; i < plugin->numParameters(); ++i) plugin->setParameter(h, i, nan);
            plugin->setParameter(h, build.amountIndex, 1.0f);
            // Every input byte is 100, so a flat effect must give a flat output.
            const std::vector<std::uint8_t> input(9 * 5 * bpp, 100);
            std::vector<std::uint8_t> output(input.size()), firstOutput;
            void* inputs[1] = {const_cast<std::uint8_t*>(input.data())};
            ProcessFrameCopyStruct copy{1, inputs, output.data()};
            for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
                ASSERT_EQ(plugin->processFrameCopy(h, copy), FF_SUCCESS);
                // Frame 0 is the reference; frames 1 and 2 must repeat it exactly.
                if (frameIndex == 0) firstOutput = output;
                EXPECT_EQ(output, firstOutput) << "frame " << frameIndex;
            }
            for (std::size_t i = 0; i < output.size(); ++i) {
                const bool alpha = bpp == 4 && i % 4 == 3;
                // In variation 5 each colour byte is (100 + 156) & 0xFF = 0; variation 4 need only
                // be flat, so each colour byte is compared with byte 0.
                const int expected = alpha ? 100 : variation5 ? (100 + 156) & 0xFF : output[0];
                ASSERT_EQ(output[i], expected) << i;
            }
            EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
        }
    }
}

}  // namespace
