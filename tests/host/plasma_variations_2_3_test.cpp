// Plasma variations 2 and 3 through plugMain: the worked first frames at the
// defaults with "FX Amount" at 1, both builds alike, NaN parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

constexpr std::uint32_t kWidth = 32, kHeight = 16;

struct Build {
    const char* name;
    std::uint32_t amountIndex;
    bool hasEnableAlpha;  // at index 10
    int variation;
};
const Build kVariation2Builds[] = {{"QelAurora2A", 11, true, 2}, {"QelAurora2", 10, false, 2}};
const Build kVariation3Builds[] = {{"QelAurora3A", 11, true, 3}, {"QelAurora3", 10, false, 3}};

struct Setting {
    std::uint32_t index;
    float value;
};

struct PlacedPixel {
    std::uint32_t x, y;
    std::array<std::uint8_t, 4> bytes;
};

std::uint32_t bytesPerPixel(std::uint32_t depth) { return depth == FF_DEPTH_24 ? 3 : 4; }

// A test pattern holding the given pixels (their first bpp bytes).
std::vector<std::uint8_t> inputWith(std::uint32_t depth, std::initializer_list<PlacedPixel> pixels) {
    const std::uint32_t bpp = bytesPerPixel(depth);
    std::vector<std::uint8_t> frame = patternFrame(kWidth * kHeight * bpp);
    for (const PlacedPixel& p : pixels)
        std::memcpy(frame.data() + (p.y * kWidth + p.x) * bpp, p.bytes.data(), bpp);
    return frame;
}

// The first frame of a fresh instance with "FX Amount" at 1 (the effect image
// itself in the colour bytes), Enable Alpha set high where there is one, and
// the given settings.
std::vector<std::uint8_t> firstFrame(const Build& build, std::uint32_t depth, std::vector<std::uint8_t> frame,
                                     std::initializer_list<Setting> settings = {}) {
    auto plugin = loadPlugin(pluginPath(build.name));
    if (!plugin) return {};
    const FFWord h = plugin->instantiate(kWidth, kHeight, depth);
    EXPECT_NE(h, FF_FAIL);
    plugin->setParameter(h, build.amountIndex, 1.0f);
    if (build.hasEnableAlpha) plugin->setParameter(h, 10, 0.7f);
    for (const Setting& s : settings) plugin->setParameter(h, s.index, s.value);
    EXPECT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    return frame;
}

void expectColours(const std::vector<std::uint8_t>& frame, std::uint32_t depth, std::uint32_t x,
                   std::uint32_t y, std::array<std::uint8_t, 3> expected) {
    ASSERT_EQ(frame.size(), kWidth * kHeight * bytesPerPixel(depth));
    const std::uint8_t* pOut = frame.data() + (y * kWidth + x) * bytesPerPixel(depth);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(int(pOut[i]), int(expected[i])) << "pixel " << x << "," << y << " byte " << i;
}

// Both builds at both depths: the worked colour bytes, and the same frame from
// the plain build as from the alpha build with Enable Alpha raised.
template <class Check>
void forBothBuildsAndDepths(const Build (&builds)[2], Check&& check) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        std::vector<std::uint8_t> outputs[2];
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE(std::string(builds[b].name) + (depth == FF_DEPTH_24 ? " 24-bit" : " 32-bit"));
            check(builds[b], depth, outputs[b]);
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

TEST(PlasmaVariation2, WorkedFirstFrame) {
    forBothBuildsAndDepths(kVariation2Builds, [](const Build& build, std::uint32_t depth,
                                                 std::vector<std::uint8_t>& out) {
        out = firstFrame(build, depth,
                         inputWith(depth, {{0, 0, {100, 150, 200, 77}},
                                           {1, 0, {100, 150, 200, 77}},
                                           {5, 3, {100, 150, 200, 77}}}));
        expectColours(out, depth, 0, 0, {104, 156, 208});
        expectColours(out, depth, 1, 0, {104, 156, 208});
        expectColours(out, depth, 5, 3, {100, 151, 201});
        if (depth == FF_DEPTH_32) {
            EXPECT_EQ(out[(3 * kWidth + 5) * 4 + 3], 77);  // the plus rule keeps the fourth byte
        }
    });
}

TEST(PlasmaVariation3, WorkedFirstFrame) {
    forBothBuildsAndDepths(kVariation3Builds, [](const Build& build, std::uint32_t depth,
                                                 std::vector<std::uint8_t>& out) {
        const auto input = inputWith(depth, {{0, 0, {10, 100, 250, 128}}, {20, 10, {40, 80, 120, 200}}});
        out = firstFrame(build, depth, input);
        expectColours(out, depth, 0, 0, {9, 73, 180});
        expectColours(out, depth, 20, 10, {78, 89, 100});

        // Sin Mods 0.5: chain products.
        const auto chained = firstFrame(build, depth, input, {{9, 0.5f}});
        expectColours(chained, depth, 20, 10, {100, 133, 166});

        const auto dark = firstFrame(build, depth, inputWith(depth, {{0, 0, {0, 0, 0, 0}}}));
        expectColours(dark, depth, 0, 0, {127, 127, 127});
        out.insert(out.end(), chained.begin(), chained.end());
        out.insert(out.end(), dark.begin(), dark.end());
    });
}

// All NaN, then "FX Amount" 1: F, m and every wave step are 0, the
// accumulators stay at 0, and all three waves read entry 0 (-214), so A = 642.
TEST(PlasmaVariations2And3, NaNParametersDrawAFlatWave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Build builds[] = {kVariation2Builds[0], kVariation2Builds[1], kVariation3Builds[0],
                            kVariation3Builds[1]};
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        auto plugin = loadPlugin(pluginPath(build.name));
        ASSERT_TRUE(plugin);
        const FFWord h = plugin->instantiate(kWidth, kHeight, FF_DEPTH_32);
        ASSERT_NE(h, FF_FAIL);
        for (std::uint32_t i = 0; i < plugin->numParameters(); ++i) plugin->setParameter(h, i, nan);
        plugin->setParameter(h, build.amountIndex, 1.0f);
        const std::vector<std::uint8_t> input = inputWith(FF_DEPTH_32, {});
        for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
            std::vector<std::uint8_t> frame = input;
            ASSERT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
            for (std::size_t o = 0; o < frame.size(); o += 4) {
                const int M = std::max({input[o], input[o + 1], input[o + 2]});
                const int base = build.variation == 3 ? (255 - M) >> 1 : 0;
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(frame[o + i], std::min(255, ((input[o + i] * 642) >> 9) + base)) << o + i;
                ASSERT_EQ(frame[o + 3], input[o + 3]);
            }
        }
        EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    }
}

}  // namespace
