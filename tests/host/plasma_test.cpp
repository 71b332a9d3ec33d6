// The five plasma variations' frames as a host sees them, through plugMain of
// both builds of each (plain and alpha).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

// Variation 1: the worked first frame on a 128 x 64 32-bit frame in both
// builds and both Limit modes, the defaults' amounts, the second frame, NaN
// parameters.
namespace variation1 {

// The worked pixels below all lie inside this 128 x 64 frame; at 4 bytes a pixel the whole frame
// is 32768 bytes.
constexpr std::uint32_t kWidth = 128, kHeight = 64;

// A pixel whose first three output bytes are known in both Limit modes: wrapped for Limit 0.5,
// saturated for 0.51. Where the two lists agree, that byte's sum stayed at or below 255; at (63,
// 32) only the third byte passed it, so it reads 54 wrapped and 255 saturated.
struct WorkedPixel {
    std::uint32_t x, y;
    std::uint8_t wrapped[3], saturated[3];
};
const WorkedPixel kWorkedPixels[] = {
    {0, 0, {216, 50, 200}, {255, 255, 255}},
    {63, 32, {70, 160, 54}, {70, 160, 255}},
    {100, 50, {250, 84, 234}, {255, 255, 255}},
};
// The same four input bytes go at every worked pixel; the fourth, 128, must come back unchanged.
const std::uint8_t kPixelBytes[4] = {10, 100, 250, 128};

// The pattern frame with the worked pixels written over it; pixel (x, y) starts at byte (y x 128 +
// x) x 4, so (63, 32) starts at 16636.
std::vector<std::uint8_t> workedInput() {
    std::vector<std::uint8_t> frame = patternFrame(kWidth * kHeight * 4);
    for (const WorkedPixel& p : kWorkedPixels)
        std::memcpy(frame.data() + (p.y * kWidth + p.x) * 4, kPixelBytes, 4);
    return frame;
}

// Where each build keeps Limit and the amount: the alpha build has them at 10 and 12, the plain
// build at 11 and 10, so one setting goes to different indices per build.
struct Variation1Build {
    const char* name;
    std::uint32_t limitIndex, amountIndex;
};
const Variation1Build kVariation1Builds[] = {{"QelAurora1A", 10, 12}, {"QelAurora1", 11, 10}};

// One first frame through processFrame: the output, with the instance gone.
template <class Setup>
std::vector<std::uint8_t> firstFrame(const PluginLibrary& plugin, Setup&& setup) {
    // EXPECT rather than ASSERT because gtest's ASSERT macros return from the enclosing function
    // and so only fit functions returning void; a failure is still recorded and the frame still
    // comes back.
    const FFWord h = plugin.instantiate(kWidth, kHeight, FF_DEPTH_32);
    EXPECT_NE(h, FF_FAIL);
    // The setup runs after instantiate and before the one processed frame, so whatever it sets
    // applies to that first frame.
    setup(h);
    std::vector<std::uint8_t> frame = workedInput();
    EXPECT_EQ(plugin.processFrame(h, frame.data()), FF_SUCCESS);
    // Every call ends its own instance, so each call starts from a freshly made one.
    EXPECT_EQ(plugin.deInstantiate(h), FF_SUCCESS);
    return frame;
}

TEST(PlasmaVariation1, WorkedFirstFrameInBothModes) {
    // Indexed [build][mode], kept so the two builds can be compared mode by mode at the end.
    std::vector<std::uint8_t> outputs[2][2];
    for (int b = 0; b < 2; ++b) {
        const Variation1Build& build = kVariation1Builds[b];
        SCOPED_TRACE(build.name);
        auto plugin = loadPlugin(pluginPath(build.name));
        ASSERT_TRUE(plugin);
        // 0.5 itself still wraps and 0.51 already saturates, so the switch lies just above 0.5.
        const float limits[2] = {0.5f, 0.51f};  // wrapping, saturating
        for (int mode = 0; mode < 2; ++mode) {
            outputs[b][mode] = firstFrame(*plugin, [&](FFWord h) {
                plugin->setParameter(h, build.limitIndex, limits[mode]);
                // Amount 1 leaves only the composed sum in the colour bytes, which is what the
                // worked values hold.
                plugin->setParameter(h, build.amountIndex, 1.0f);
            });
            for (const WorkedPixel& p : kWorkedPixels) {
                const std::uint8_t* pOut = outputs[b][mode].data() + (p.y * kWidth + p.x) * 4;
                // Mode 1 is the saturating Limit, so it is checked against the saturated bytes.
                const std::uint8_t* expected = mode == 1 ? p.saturated : p.wrapped;
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(pOut[i], expected[i]) << p.x << "," << p.y << " byte " << i << " mode " << mode;
                EXPECT_EQ(pOut[3], kPixelBytes[3]);  // the plus rule keeps the input's fourth byte
            }
        }
    }
    // Both builds draw the same frame.
    EXPECT_EQ(outputs[0][0], outputs[1][0]);
    EXPECT_EQ(outputs[0][1], outputs[1][1]);
}

TEST(PlasmaVariation1, DefaultsComposeWithTheirAmount) {
    // The default amounts as byte values, in the order of kVariation1Builds: 63 for the alpha
    // build, 40 for the plain one.
    const int amounts[2] = {63, 40};
    for (int b = 0; b < 2; ++b) {
        auto plugin = loadPlugin(pluginPath(kVariation1Builds[b].name));
        ASSERT_TRUE(plugin);
        // No setup, so every parameter is at its default; the expected values use the wrapped
        // bytes, so the default Limit has to wrap.
        const std::vector<std::uint8_t> out = firstFrame(*plugin, [](FFWord) {});
        const int a = amounts[b];
        for (int i = 0; i < 3; ++i) {
            // A blend of input and wrapped sum by a / 255, rounded to nearest by the + 127: for
            // the alpha build's byte 0, (192 x 10 + 63 x 216 + 127) / 255 = 15655 / 255, which
            // truncates to 61.
            const int expected = ((255 - a) * kPixelBytes[i] + a * kWorkedPixels[0].wrapped[i] + 127) / 255;
            EXPECT_EQ(out[i], expected) << kVariation1Builds[b].name << " byte " << i;
        }
    }
}

TEST(PlasmaVariation1, SecondFrameMovesOnAndNewInstancesStartOver) {
    auto plugin = loadPlugin(pluginPath("QelAurora1A"));
    ASSERT_TRUE(plugin);
    const FFWord h = plugin->instantiate(kWidth, kHeight, FF_DEPTH_32);
    ASSERT_NE(h, FF_FAIL);
    // Index 12 is the alpha build's amount; Limit stays at its default.
    plugin->setParameter(h, 12, 1.0f);
    // Both frames start from identical input, so any difference between the outputs comes from the
    // instance's state moving between calls.
    std::vector<std::uint8_t> first = workedInput(), second = workedInput();
    ASSERT_EQ(plugin->processFrame(h, first.data()), FF_SUCCESS);
    ASSERT_EQ(plugin->processFrame(h, second.data()), FF_SUCCESS);
    EXPECT_NE(first, second);  // phase 3 went from -1 to -2
    EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);

    // A new instance from the same library, set the same way, must reproduce the first frame, so
    // the moving state belongs to each instance and instantiate starts it over.
    const std::vector<std::uint8_t> fresh =
        firstFrame(*plugin, [&](FFWord h2) { plugin->setParameter(h2, 12, 1.0f); });
    EXPECT_EQ(fresh, first);
}

TEST(PlasmaVariation1, NaNParametersDrawAFlatWave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Variation1Build& build : kVariation1Builds) {
        SCOPED_TRACE(build.name);
        auto plugin = loadPlugin(pluginPath(build.name));
        ASSERT_TRUE(plugin);
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            const std::uint32_t bpp = depth == FF_DEPTH_24 ? 3 : 4;
            // A small 7 x 5 frame at both depths; the NaN case needs no worked pixels, only the
            // formula below.
            const FFWord h = plugin->instantiate(7, 5, depth);
            ASSERT_NE(h, FF_FAIL);
            // Every parameter is set to NaN, however many the build has, the amount and Limit
            // included.
            for (std::uint32_t i = 0; i < plugin->numParameters(); ++i) plugin->setParameter(h, i, nan);
            const std::vector<std::uint8_t> input = patternFrame(7 * 5 * bpp);

            // A NaN amount composes nothing.
            std::vector<std::uint8_t> frame = input;
            ASSERT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
            // With a NaN amount the frame must come back byte for byte, fourth bytes included.
            EXPECT_EQ(frame, input);

            // With the amount at 1: F and m are 0, so every wave step is 0, the
            // accumulators stay at 0 and every wave reads entry 0 (-214);
            // V = 5 x -214, and a NaN Limit wraps.
            plugin->setParameter(h, build.amountIndex, 1.0f);
            // processFrameCopy writes into a separate buffer, so the unchanged input can be
            // checked against each of the frames.
            std::vector<std::uint8_t> output(input.size());
            // The cast only fits the void* array the struct takes; the expected values are all
            // computed from input.
            void* inputs[1] = {const_cast<std::uint8_t*>(input.data())};
            ProcessFrameCopyStruct copy{1, inputs, output.data()};
            // Three frames in a row must all match the same formula, so with NaN parameters
            // nothing moves between frames.
            for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
                ASSERT_EQ(plugin->processFrameCopy(h, copy), FF_SUCCESS);
                for (std::size_t i = 0; i < input.size(); ++i) {
                    const bool alpha = bpp == 4 && i % 4 == 3;
                    // Colour bytes lose 1070 modulo 256: an input byte of 100 gives (100 - 1070) &
                    // 0xFF = -970 + 1024 = 54; the fourth byte of a 32-bit pixel passes through.
                    const int expected = alpha ? input[i] : (input[i] - 1070) & 0xFF;
                    ASSERT_EQ(output[i], expected) << i;
                }
            }
            EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
        }
    }
}

}  // namespace variation1

// Variations 2 and 3: the worked first frames at the defaults with
// "FX Amount" at 1, both builds alike, NaN parameters.
namespace variations2and3 {

// A 32 x 16 frame; the worked pixels (0, 0), (1, 0), (5, 3) and (20, 10) all lie inside it.
constexpr std::uint32_t kWidth = 32, kHeight = 16;

// One build of variation 2 or 3: where its amount sits, whether it has Enable Alpha at index 10,
// and the variation number, which decides whether the NaN test adds a brightness base.
struct Build {
    const char* name;
    std::uint32_t amountIndex;
    bool hasEnableAlpha;  // at index 10
    int variation;
};
const Build kVariation2Builds[] = {{"QelAurora2A", 11, true, 2}, {"QelAurora2", 10, false, 2}};
const Build kVariation3Builds[] = {{"QelAurora3A", 11, true, 3}, {"QelAurora3", 10, false, 3}};

// A parameter index and value, applied after the amount and Enable Alpha so it can override
// either.
struct Setting {
    std::uint32_t index;
    float value;
};

// A pixel to place in the input; only its first bytesPerPixel bytes are copied, so at 24 bits the
// fourth is dropped.
struct PlacedPixel {
    std::uint32_t x, y;
    std::array<std::uint8_t, 4> bytes;
};

// FF_DEPTH_24 gives 3 bytes; any other depth is counted as 4.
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
    // Each call loads the library and makes a new instance, so every frame returned is a first
    // frame.
    auto plugin = loadPlugin(pluginPath(build.name));
    // A failed load returns an empty frame; expectColours then fails on its size check instead of
    // reading past the end.
    if (!plugin) return {};
    const FFWord h = plugin->instantiate(kWidth, kHeight, depth);
    EXPECT_NE(h, FF_FAIL);
    plugin->setParameter(h, build.amountIndex, 1.0f);
    // 0.7 raises Enable Alpha, which the plain builds lack; with it raised the alpha build must
    // draw the plain build's frame.
    if (build.hasEnableAlpha) plugin->setParameter(h, 10, 0.7f);
    for (const Setting& s : settings) plugin->setParameter(h, s.index, s.value);
    EXPECT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    return frame;
}

void expectColours(const std::vector<std::uint8_t>& frame, std::uint32_t depth, std::uint32_t x,
                   std::uint32_t y, std::array<std::uint8_t, 3> expected) {
    // An ASSERT in a void helper stops only this helper, so a wrongly sized frame skips the pixel
    // reads.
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
        // The two builds' outputs at one depth; check fills each, and they must match byte for
        // byte.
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
        // (0, 0) and (1, 0) get the same input and must give the same output, while (5, 3) with
        // that input gives another, so the effect varies across the frame.
        out = firstFrame(build, depth,
                         inputWith(depth, {{0, 0, {100, 150, 200, 77}},
                                           {1, 0, {100, 150, 200, 77}},
                                           {5, 3, {100, 150, 200, 77}}}));
        // Each colour byte grows by the same 4 percent here (100 to 104, 150 to 156, 200 to 208),
        // a scaling rather than an added constant.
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
        // Sin Mods at index 9 set to 0.5 moves the (20, 10) result from 78, 89, 100 to 100, 133,
        // 166.
        expectColours(chained, depth, 20, 10, {100, 133, 166});

        const auto dark = firstFrame(build, depth, inputWith(depth, {{0, 0, {0, 0, 0, 0}}}));
        // A black pixel comes out at 127 in every colour byte, the (255 - 0) >> 1 base of the NaN
        // test below.
        expectColours(dark, depth, 0, 0, {127, 127, 127});
        // Appending the extra frames to out puts them under forBothBuildsAndDepths' comparison of
        // the two builds as well.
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
        // Only the amount goes back to 1; every other parameter stays NaN.
        plugin->setParameter(h, build.amountIndex, 1.0f);
        // No placed pixels: the plain pattern frame at 32 bits.
        const std::vector<std::uint8_t> input = inputWith(FF_DEPTH_32, {});
        // Two frames from one instance must both match, so NaN parameters leave the phases still.
        for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
            std::vector<std::uint8_t> frame = input;
            ASSERT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
            for (std::size_t o = 0; o < frame.size(); o += 4) {
                // M is the brightest colour byte of the input pixel; variation 3 adds half its
                // distance from 255, variation 2 adds nothing.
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

}  // namespace variations2and3

// Variations 4 and 5: the worked first frames on a 64 x 48 frame at both
// depths, both builds of each, and all-NaN parameters.
namespace variations4and5 {

// A 64 x 48 frame; (63, 47) is its last pixel.
constexpr std::uint32_t kWidth = 64, kHeight = 48;

// Input and expected colour bytes per pixel; for variation 4 saturated is zero-filled and never
// read, since the mode loop runs only once without a Limit.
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
// With every input byte at 255, (63, 47) wraps to 43 and saturates to 255.
const WorkedPixel kVariation5Pixels[] = {
    {0, 0, {10, 100, 250, 128}, {194, 28, 178}, {194, 255, 255}},
    {20, 10, {40, 80, 120, 200}, {199, 239, 23}, {199, 239, 255}},
    {63, 47, {255, 255, 255, 255}, {43, 43, 43}, {255, 255, 255}},
};

// limitIndex -1 marks variation 4; checkWorkedFrames and the NaN test both read a non-negative
// index as variation 5.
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
    // Without a Limit the limit argument goes unused.
    if (build.limitIndex >= 0) plugin.setParameter(h, build.limitIndex, limit);
    std::vector<std::uint8_t> frame = workedInput(pixels, bpp);
    EXPECT_EQ(plugin.processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(plugin.deInstantiate(h), FF_SUCCESS);
    return frame;
}

template <std::size_t N>
void checkWorkedFrames(const Build (&builds)[2], const WorkedPixel (&pixels)[N]) {
    // Read from the first build only, so both builds of a pair must agree on having a Limit.
    const bool hasLimit = builds[0].limitIndex >= 0;
    const float limits[2] = {0.5f, 0.51f};  // wrapping, saturating
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const std::uint32_t bpp = depth == FF_DEPTH_24 ? 3 : 4;
        // Two modes where there is a Limit, one otherwise.
        for (int mode = 0; mode < (hasLimit ? 2 : 1); ++mode) {
            std::vector<std::uint8_t> outputs[2];
            for (int b = 0; b < 2; ++b) {
                SCOPED_TRACE(testing::Message() << builds[b].name << " bpp " << bpp << " mode " << mode);
                // The library is loaded again for each depth, mode and build; firstFrame makes and
                // ends its own instance each time.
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
    // Alpha build first with the amount at 11, plain build with it at 10; neither has a Limit.
    const Build builds[2] = {{"QelAurora4A", 11, -1}, {"QelAurora4", 10, -1}};
    checkWorkedFrames(builds, kVariation4Pixels);
}

TEST(PlasmaVariation5, WorkedFirstFrameInBothBuildsAndModes) {
    // Alpha build: Limit 10, amount 12; plain build: amount 10, Limit 11.
    const Build builds[2] = {{"QelAurora5A", 12, 10}, {"QelAurora5", 10, 11}};
    checkWorkedFrames(builds, kVariation5Pixels);
}

TEST(PlasmaVariation45, SecondFrameMovesOn) {
    for (const char* name : {"QelAurora4A", "QelAurora5A"}) {
        auto plugin = loadPlugin(pluginPath(name));
        ASSERT_TRUE(plugin);
        const FFWord h = plugin->instantiate(kWidth, kHeight, FF_DEPTH_32);
        ASSERT_NE(h, FF_FAIL);
        // Both frames start from one pattern and the parameters stay at their defaults, so the
        // default amount has to compose something for the difference to show.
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
        // Only the variation 5 builds have a Limit index, so it tells the two variations apart.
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
                // Frames 1 and 2 are compared with frame 0: the NaN picture must not move.
                if (frameIndex == 0) firstOutput = output;
                EXPECT_EQ(output, firstOutput) << "frame " << frameIndex;
            }
            for (std::size_t i = 0; i < output.size(); ++i) {
                const bool alpha = bpp == 4 && i % 4 == 3;
                // Variation 5 gives (100 + 156) & 0xFF = 0 in every colour byte; variation 4 only
                // has to be flat, so it is compared with byte 0.
                const int expected = alpha ? 100 : variation5 ? (100 + 156) & 0xFF : output[0];
                ASSERT_EQ(output[i], expected) << i;
            }
            EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
        }
    }
}

}  // namespace variations4and5

}  // namespace
