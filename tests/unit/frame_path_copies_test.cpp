// Output slot 0 is made ready without a copy of the frame: the composition
// alone must decide every byte the host gets back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/framework.h"
#include "tests/plugins/test_invert.h"

namespace {

using Obj = PlugObj<TestInvertDefinition>;

FFWord call(std::uint32_t code, FFWord parameter, FFWord instance) {
    return plugMainFor<TestInvertDefinition>(code, parameter, instance);
}

TEST(FramePathCopies, SlotReadyWithoutAFrame) {
    FrameSlotStruct slot{SLOT_EMPTY, 0, nullptr, 0, 0, nullptr, 0, 0};
    ASSERT_TRUE(fillFrameSlot(&slot, nullptr, 3, 2, 4));
    EXPECT_EQ(slot.state, SLOT_FRAME);
    EXPECT_EQ(slot.bytesPerPixel, 4);
    EXPECT_EQ(slot.width, 3);
    EXPECT_EQ(slot.height, 2);
    ASSERT_NE(slot.pData, nullptr);
    std::memset(slot.pData, 9, 24);
    ASSERT_TRUE(fillFrameSlot(&slot, nullptr, 3, 2, 4));
    EXPECT_EQ(static_cast<std::uint8_t*>(slot.pData)[23], 9);  // kept, not refilled
    releaseFrameSlot(&slot);
}

TEST(FramePathCopies, StaleOutputSlotNeverReachesTheHost) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        VideoInfoStruct info{5, 3, depth, 0};
        const FFWord handle = call(FF_INSTANTIATE, reinterpret_cast<FFWord>(&info), 0);
        ASSERT_NE(handle, FF_FAIL);
        const Obj& obj = *reinterpret_cast<const Obj*>(handle);
        const std::size_t bytes = 5 * 3 * bpp;
        std::vector<std::uint8_t> input(bytes);
        for (std::size_t i = 0; i < bytes; ++i) input[i] = static_cast<std::uint8_t>(i * 13 + 1);
        // Amount 1.0: colour bytes are the inverted input, a 32-bit pixel's
        // fourth byte the input's.
        std::vector<std::uint8_t> expected(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            expected[i] = (bpp == 4 && i % 4 == 3) ? input[i] : static_cast<std::uint8_t>(255 - input[i]);

        std::vector<std::uint8_t> frame = input;
        ASSERT_EQ(call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), handle), FF_SUCCESS);
        EXPECT_EQ(frame, expected);

        std::memset(obj.fMulti->outputs[0]->pData, 0x5A, bytes);  // stale contents
        std::vector<std::uint8_t> output(bytes, 0xEE);
        void* inputs[1] = {input.data()};
        ProcessFrameCopyStruct copy{1, inputs, output.data()};
        ASSERT_EQ(call(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(&copy), handle), FF_SUCCESS);
        EXPECT_EQ(output, expected);

        std::memset(obj.fMulti->outputs[0]->pData, 0x5A, bytes);
        frame = input;
        ASSERT_EQ(call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), handle), FF_SUCCESS);
        EXPECT_EQ(frame, expected);
        EXPECT_EQ(std::memcmp(obj.fMulti->outputs[0]->pData, expected.data(), bytes), 0);
        EXPECT_EQ(call(FF_DEINSTANTIATE, 0, handle), FF_SUCCESS);
    }
}

}  // namespace
