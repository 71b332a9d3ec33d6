// Frames with no pixels but a huge side pass the size limit; every frame path
// must get through them without overflowing a row count or touching memory.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/plugin_work.h"

namespace {

class EmptyFrames : public testing::TestWithParam<std::string> {};

TEST_P(EmptyFrames, HugeSideOfAZeroAreaFrame) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    // Each pair is a width then a height; one side is zero, so the area is zero, and the other is
    // 2^31 - 1, 2^31 or 2^32 - 1, the largest value a signed 32-bit side can hold or values beyond
    // it.
    const std::uint32_t sides[][2] = {{0, 0x7FFFFFFFu}, {0x7FFFFFFFu, 0}, {0, 0xFFFFFFFFu}, {0x80000000u, 0}};
    for (const auto& side : sides) {
        const FFWord h = plugin->instantiate(side[0], side[1], FF_DEPTH_24);
        ASSERT_NE(h, FF_FAIL) << side[0] << " x " << side[1];
        // One byte each with distinct values; the checks after the three calls show that no frame
        // path read into these buffers or wrote over them.
        std::uint8_t in = 7, out = 9;
        EXPECT_EQ(plugin->processFrame(h, &out), FF_SUCCESS);
        void* inputs[1] = {&in};
        ProcessFrameCopyStruct copy{1, inputs, &out};
        EXPECT_EQ(plugin->processFrameCopy(h, copy), FF_SUCCESS);
        // The casts turn 0xFFFFFFFF into -1 and 0x80000000 into INT32_MIN, so the multi-frame
        // slots also carry negative sides.
        const auto width = static_cast<std::int32_t>(side[0]), height = static_cast<std::int32_t>(side[1]);
        FrameSlotStruct inSlot = frameSlot(&in, width, height, 3);
        FrameSlotStruct outSlot = frameSlot(&out, width, height, 3);
        MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);
        EXPECT_EQ(plugin->processMultiFrame(h, &multi), FF_SUCCESS);
        EXPECT_EQ(in, 7);
        EXPECT_EQ(out, 9);
        EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, EmptyFrames, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
