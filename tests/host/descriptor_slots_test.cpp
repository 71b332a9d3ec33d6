// Code 16 with host descriptors whose slots do not describe the instance's
// frame. Every host buffer holds exactly the bytes its slot declares, so in
// the sanitizer build any access beyond it is an error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/plugin_work.h"

namespace {

constexpr std::int32_t kW = 40, kH = 30;

struct Shape {
    std::int32_t width, height, bytesPerPixel;
    // Each factor is widened before multiplying, so the product cannot overflow int32; 40 x 30 x 3
    // gives 3600.
    std::size_t bytes() const { return std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel); }
};

struct Case {
    const char* what;
    // The in and out shapes describe both the slot and the exact size of the host buffer behind
    // it.
    std::uint32_t depth;  // of a 40 x 30 instance
    Shape in, out;
    FFWord result;
    const char* message;
};

const char kNoInput[] = "Qel_Multi: Error: No valid input data present\n";

const Case kCases[] = {
    {"matching slots, 24 bits", FF_DEPTH_24, {kW, kH, 3}, {kW, kH, 3}, FF_SUCCESS, ""},
    {"matching slots, 32 bits", FF_DEPTH_32, {kW, kH, 4}, {kW, kH, 4}, FF_SUCCESS, ""},
    {"small input slot", FF_DEPTH_24, {20, 15, 3}, {kW, kH, 3}, FF_FAIL, kNoInput},
    {"small output slot", FF_DEPTH_24, {kW, kH, 3}, {20, 15, 3}, FF_FAIL, kNoInput},
    {"narrower output pixel", FF_DEPTH_32, {kW, kH, 4}, {kW, kH, 3}, FF_FAIL, kNoInput},
    {"taller input slot", FF_DEPTH_24, {kW, kH + 1, 3}, {kW, kH, 3}, FF_FAIL, kNoInput},
    {"same bytes, other shape", FF_DEPTH_32, {kH, kW, 4}, {kW, kH, 4}, FF_FAIL, kNoInput},
};

class DescriptorSlots : public testing::TestWithParam<std::string> {};

TEST_P(DescriptorSlots, OnlyTheInstancesFrameSizeIsRendered) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const FFWord h = plugin->instantiate(kW, kH, c.depth);
        ASSERT_NE(h, FF_FAIL);
        const std::vector<std::uint8_t> input = patternFrame(c.in.bytes());
        // The output is filled with 0xEE, so any write made during a refused call shows up.
        std::vector<std::uint8_t> hostIn(input), hostOut(c.out.bytes(), 0xEE);
        FrameSlotStruct inSlot = frameSlot(hostIn.data(), c.in.width, c.in.height, c.in.bytesPerPixel);
        FrameSlotStruct outSlot = frameSlot(hostOut.data(), c.out.width, c.out.height, c.out.bytesPerPixel);
        MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);
        // Copies taken so the test can show the call altered neither the descriptor nor its slots.
        const MultiFrameStruct multiBefore = multi;
        const FrameSlotStruct inBefore = inSlot, outBefore = outSlot;

        FFWord result = 0;
        // messagesOf returns what the call printed; the empty expectation for matching slots means
        // success prints nothing.
        EXPECT_EQ(messagesOf([&] { result = plugin->processMultiFrame(h, &multi); }), c.message);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(hostIn, input);
        // The output is only required to stay untouched on failure; on success it holds the
        // rendered frame, which this test does not inspect.
        if (c.result == FF_FAIL) {
            EXPECT_EQ(hostOut, std::vector<std::uint8_t>(c.out.bytes(), 0xEE));
        }
        EXPECT_EQ(std::memcmp(&inSlot, &inBefore, sizeof inSlot), 0);
        EXPECT_EQ(std::memcmp(&outSlot, &outBefore, sizeof outSlot), 0);
        EXPECT_EQ(std::memcmp(&multi, &multiBefore, sizeof multi), 0);
        // Every case uses its own instance at its own depth and frees it here.
        EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, DescriptorSlots, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
