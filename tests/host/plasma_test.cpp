// The ten plasma plug-ins as a host sees them, through plugMain.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

struct Param {
    const char* name;
    float defaultValue;
};

// The first ten parameters of each variation, the same in both builds.
std::vector<Param> commonParams(int variation) {
    const char* names[10] = {"Freq Temp", "Rot Step 1", "Rot Step 2", "Rot Step 3", "Mul1",
                             "Mul2",      "Mul3",       "Zoom Offs X", "Zoom Offs Y", "Sin Mods"};
    const float defaults[5][10] = {
        {0.4f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.2f, 0.1f, 0.1f, 0.0f},
        {0.2f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.5f, 0.1f, 0.1f, 0.0f},
        {0.48f, 0.47f, 0.53f, 0.55f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f},
        {0.48f, 0.51f, 0.54f, 0.48f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f},
        {0.96f, 0.52f, 0.48f, 0.56f, 0.2f, 0.47f, 0.0f, 0.2f, 0.2f, 0.0f},
    };
    std::vector<Param> params;
    for (int i = 0; i < 10; ++i) params.push_back({names[i], defaults[variation - 1][i]});
    return params;
}

struct Deliverable {
    const char* name;
    const char* uniqueID;
    std::uint32_t minorVersion;
    int variation;
    std::vector<Param> tail;  // the parameters after the first ten
    std::uint32_t amountIndex;
    int amount;               // the composition amount at the defaults
};

const std::vector<Deliverable>& catalogue() {
    static const std::vector<Deliverable> deliverables = {
        {"QelAurora1", "vd4a", 879, 1, {{"FX Amount", 0.16f}, {"Limit", 0.0f}}, 10, 40},
        {"QelAurora1A", "vm81", 859, 1,
         {{"Limit", 0.0f}, {"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}, 12, 63},
        {"QelAurora2", "vd4b", 872, 2, {{"FX Amount", 0.63f}}, 10, 160},
        {"QelAurora2A", "vm72", 867, 2, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}, 11, 63},
        {"QelAurora3", "vd4c", 877, 3, {{"FX Amount", 0.9f}}, 10, 229},
        {"QelAurora3A", "vm73", 868, 3, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}, 11, 63},
        {"QelAurora4", "vd4d", 876, 4, {{"FX Amount", 0.23f}}, 10, 58},
        {"QelAurora4A", "vm74", 869, 4, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}, 11, 63},
        {"QelAurora5", "vd4e", 872, 5, {{"FX Amount", 0.5f}, {"Limit", 0.0f}}, 10, 127},
        {"QelAurora5A", "vm75", 868, 5,
         {{"Limit", 0.0f}, {"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}, 12, 63},
    };
    return deliverables;
}

// A 16-byte name field: the text, then NUL bytes.
std::array<char, 16> paddedField(const char* text) {
    std::array<char, 16> field{};
    std::memcpy(field.data(), text, std::strlen(text));
    return field;
}

TEST(PlasmaCatalogue, IdentityAndParameters) {
    for (const Deliverable& d : catalogue()) {
        SCOPED_TRACE(d.name);
        auto plugin = loadPlugin(pluginPath(d.name));
        ASSERT_TRUE(plugin);

        const PlugInfoStruct* pInfo = plugin->getInfo();
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->APIMajorVersion, 1u);
        EXPECT_EQ(pInfo->APIMinorVersion, 0u);
        EXPECT_EQ(std::memcmp(pInfo->uniqueID, d.uniqueID, 4), 0);
        EXPECT_EQ(std::memcmp(pInfo->pluginName, paddedField(d.name).data(), 16), 0);
        EXPECT_EQ(pInfo->pluginType, FF_EFFECT);

        const PlugExtendedInfoStruct* pExtended = plugin->getExtendedInfo();
        ASSERT_NE(pExtended, nullptr);
        EXPECT_EQ(pExtended->majorVersion, 3u);
        EXPECT_EQ(pExtended->minorVersion, d.minorVersion);
        EXPECT_EQ(std::string(pExtended->description),
                  "Adds plasma effect onto input - variation " + std::to_string(d.variation));
        const std::string about = pExtended->about;
        const std::string lead = std::string(d.name) + " - Version 3.x - ";
        EXPECT_EQ(about.substr(0, lead.size()), lead);
        EXPECT_GT(about.size(), lead.size());  // the maker's notice
        EXPECT_EQ(pExtended->freeFrameExtendedDataSize, 0u);

        std::vector<Param> params = commonParams(d.variation);
        params.insert(params.end(), d.tail.begin(), d.tail.end());
        ASSERT_EQ(plugin->numParameters(), params.size());
        for (std::uint32_t i = 0; i < params.size(); ++i) {
            const auto* pField =
                reinterpret_cast<const char*>(plugin->call(FF_GETPARAMETERNAME, i));
            EXPECT_EQ(std::memcmp(pField, paddedField(params[i].name).data(), 16), 0) << i;
            EXPECT_EQ(plugin->parameterDefault(i), params[i].defaultValue) << i;
            EXPECT_EQ(plugin->call(FF_GETPARAMETERTYPE, i), FF_TYPE_STANDARD) << i;
        }
        EXPECT_EQ(plugin->parameterName(d.amountIndex), "FX Amount");
        EXPECT_EQ(static_cast<int>(plugin->parameterDefault(d.amountIndex) * 255.0f), d.amount);

        // Every build makes and draws instances at both depths.
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            const FFWord h = plugin->instantiate(5, 3, depth);
            ASSERT_NE(h, FF_FAIL);
            std::vector<std::uint8_t> frame = patternFrame(5 * 3 * (depth == FF_DEPTH_24 ? 3 : 4));
            EXPECT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
            EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
        }
    }
}

// Variation 1's worked first frame on a 128 x 64 32-bit frame.
constexpr std::uint32_t kWidth = 128, kHeight = 64;

struct WorkedPixel {
    std::uint32_t x, y;
    std::uint8_t wrapped[3], saturated[3];
};
const WorkedPixel kWorkedPixels[] = {
    {0, 0, {216, 50, 200}, {255, 255, 255}},
    {63, 32, {70, 160, 54}, {70, 160, 255}},
    {100, 50, {250, 84, 234}, {255, 255, 255}},
};
const std::uint8_t kPixelBytes[4] = {10, 100, 250, 128};

std::vector<std::uint8_t> workedInput() {
    std::vector<std::uint8_t> frame = patternFrame(kWidth * kHeight * 4);
    for (const WorkedPixel& p : kWorkedPixels)
        std::memcpy(frame.data() + (p.y * kWidth + p.x) * 4, kPixelBytes, 4);
    return frame;
}

struct Variation1Build {
    const char* name;
    std::uint32_t limitIndex, amountIndex;
};
const Variation1Build kVariation1Builds[] = {{"QelAurora1A", 10, 12}, {"QelAurora1", 11, 10}};

// One first frame through processFrame: the output, with the instance gone.
template <class Setup>
std::vector<std::uint8_t> firstFrame(const PluginLibrary& plugin, Setup&& setup) {
    const FFWord h = plugin.instantiate(kWidth, kHeight, FF_DEPTH_32);
    EXPECT_NE(h, FF_FAIL);
    setup(h);
    std::vector<std::uint8_t> frame = workedInput();
    EXPECT_EQ(plugin.processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(plugin.deInstantiate(h), FF_SUCCESS);
    return frame;
}

TEST(PlasmaVariation1, WorkedFirstFrameInBothModes) {
    std::vector<std::uint8_t> outputs[2][2];
    for (int b = 0; b < 2; ++b) {
        const Variation1Build& build = kVariation1Builds[b];
        SCOPED_TRACE(build.name);
        auto plugin = loadPlugin(pluginPath(build.name));
        ASSERT_TRUE(plugin);
        const float limits[2] = {0.5f, 0.51f};  // wrapping, saturating
        for (int mode = 0; mode < 2; ++mode) {
            outputs[b][mode] = firstFrame(*plugin, [&](FFWord h) {
                plugin->setParameter(h, build.limitIndex, limits[mode]);
                plugin->setParameter(h, build.amountIndex, 1.0f);
            });
            for (const WorkedPixel& p : kWorkedPixels) {
                const std::uint8_t* pOut = outputs[b][mode].data() + (p.y * kWidth + p.x) * 4;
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
    const int amounts[2] = {63, 40};
    for (int b = 0; b < 2; ++b) {
        auto plugin = loadPlugin(pluginPath(kVariation1Builds[b].name));
        ASSERT_TRUE(plugin);
        const std::vector<std::uint8_t> out = firstFrame(*plugin, [](FFWord) {});
        const int a = amounts[b];
        for (int i = 0; i < 3; ++i) {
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
    plugin->setParameter(h, 12, 1.0f);
    std::vector<std::uint8_t> first = workedInput(), second = workedInput();
    ASSERT_EQ(plugin->processFrame(h, first.data()), FF_SUCCESS);
    ASSERT_EQ(plugin->processFrame(h, second.data()), FF_SUCCESS);
    EXPECT_NE(first, second);  // phase 3 went from -1 to -2
    EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);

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
            const FFWord h = plugin->instantiate(7, 5, depth);
            ASSERT_NE(h, FF_FAIL);
            for (std::uint32_t i = 0; i < plugin->numParameters(); ++i) plugin->setParameter(h, i, nan);
            const std::vector<std::uint8_t> input = patternFrame(7 * 5 * bpp);

            // A NaN amount composes nothing.
            std::vector<std::uint8_t> frame = input;
            ASSERT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
            EXPECT_EQ(frame, input);

            // With the amount at 1: F and m are 0, so every wave step is 0, the
            // accumulators stay at 0 and every wave reads entry 0 (-214);
            // V = 5 x -214, and a NaN Limit wraps.
            plugin->setParameter(h, build.amountIndex, 1.0f);
            std::vector<std::uint8_t> output(input.size());
            void* inputs[1] = {const_cast<std::uint8_t*>(input.data())};
            ProcessFrameCopyStruct copy{1, inputs, output.data()};
            for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
                ASSERT_EQ(plugin->processFrameCopy(h, copy), FF_SUCCESS);
                for (std::size_t i = 0; i < input.size(); ++i) {
                    const bool alpha = bpp == 4 && i % 4 == 3;
                    const int expected = alpha ? input[i] : (input[i] - 1070) & 0xFF;
                    ASSERT_EQ(output[i], expected) << i;
                }
            }
            EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
        }
    }
}

}  // namespace
