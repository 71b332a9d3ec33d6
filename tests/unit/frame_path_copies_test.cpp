// The frame paths draw from the host's frame and compose into the host's
// output: whatever the instance's own slot buffers hold never reaches the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/framework.h"
#include "host/frame_slots.h"
#include "tests/plugins/test_invert.h"

// The test plug-in's effect drawn a band of rows at a time, so that the frame
// paths copy, draw and compose band by band. It records the bands it drew.
struct BandedInvertRenderer {
    // Counts calls to beginEffect, one per frame the paths begin.
    int fFramesBegun;
    // Counts calls to drawEffectRows, one per band.
    int fBandsDrawn;
};

// Zeroes both counters and always succeeds.
inline bool createRenderer(BandedInvertRenderer& renderer) {
    renderer = {};
    return true;
}
inline void releaseRenderer(BandedInvertRenderer&) {}
// Returns the new frame count. drawEffectRows ignores the value it is passed.
inline int beginEffect(BandedInvertRenderer& renderer, const EffectFrame&) {
    return ++renderer.fFramesBegun;
}
// Writes the inverse of rows y0 up to but not including y1, every byte including a fourth one. For
// example, width 301 at 4 bytes is 1204 bytes per row, so rows 0 to 2 cover bytes 0 to 2407.
inline void drawEffectRows(BandedInvertRenderer& renderer, int, const EffectFrame& frame, std::int32_t y0,
                           std::int32_t y1) {
    ++renderer.fBandsDrawn;
    const std::size_t row = static_cast<std::size_t>(frame.width) * frame.bytesPerPixel;
    for (std::size_t i = y0 * row; i < y1 * row; ++i) frame.pEffect[i] = static_cast<std::uint8_t>(255 - frame.pInput[i]);
}
// The whole-frame form begins a frame and draws all of its rows as one band.
inline void drawEffect(BandedInvertRenderer& renderer, const EffectFrame& frame) {
    drawEffectRows(renderer, beginEffect(renderer, frame), frame, 0, frame.height);
}

// Takes the test invert plug-in's identity, with one parameter, FX Amount at 0.6, which also
// serves as the amount.
struct BandedInvertDefinition {
    static constexpr PluginIdentity kIdentity = TestInvertDefinition::kIdentity;
    static constexpr ParamSpec kParams[] = {{0.6f, "FX Amount"}};
    static constexpr std::uint32_t kAmountIndex = 0;
    using Renderer = BandedInvertRenderer;
};

namespace {

using Obj = PlugObj<TestInvertDefinition>;

// Routes every call through the framework's entry for the test invert definition.
FFWord call(std::uint32_t code, FFWord parameter, FFWord instance) {
    return plugMainFor<TestInvertDefinition>(code, parameter, instance);
}

// A slot filled without a source frame is still made ready, with a buffer of width × height × bpp
// bytes: 3 × 2 × 4 = 24 here. A second fill at the same size keeps that buffer and what it holds.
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

// For 24- and 32-bit frames, FF_PROCESSFRAME and FF_PROCESSFRAMECOPY must give the inverted result
// even after the instance's slot buffers are overwritten between calls.
TEST(FramePathCopies, StaleOutputSlotNeverReachesTheHost) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        VideoInfoStruct info{5, 3, depth, 0};
        const FFWord handle = call(FF_INSTANTIATE, reinterpret_cast<FFWord>(&info), 0);
        ASSERT_NE(handle, FF_FAIL);
        // The handle is the PlugObj's address, which lets the test reach its slot buffers
        // directly.
        const Obj& obj = *reinterpret_cast<const Obj*>(handle);
        const std::size_t bytes = 5 * 3 * bpp;
        std::vector<std::uint8_t> input(bytes);
        // i * 13 + 1 gives a varied pattern (1, 14, 27, …), so bytes swapped between positions
        // would show.
        for (std::size_t i = 0; i < bytes; ++i) input[i] = static_cast<std::uint8_t>(i * 13 + 1);
        // Amount 1.0: colour bytes are the inverted input, a 32-bit pixel's
        // fourth byte the input's.
        std::vector<std::uint8_t> expected(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            expected[i] = (bpp == 4 && i % 4 == 3) ? input[i] : static_cast<std::uint8_t>(255 - input[i]);

        std::vector<std::uint8_t> frame = input;
        ASSERT_EQ(call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), handle), FF_SUCCESS);
        EXPECT_EQ(frame, expected);

        // With 0xA5 in the input slot and 0x5A in the output slot, any such byte in the host's
        // output would show that slot contents reached the host.
        std::memset(obj.fMulti->inputs[0]->pData, 0xA5, bytes);  // stale contents
        std::memset(obj.fMulti->outputs[0]->pData, 0x5A, bytes);
        // The output starts at 0xEE, so any byte the path fails to write shows.
        std::vector<std::uint8_t> output(bytes, 0xEE);
        void* inputs[1] = {input.data()};
        ProcessFrameCopyStruct copy{1, inputs, output.data()};
        ASSERT_EQ(call(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(&copy), handle), FF_SUCCESS);
        EXPECT_EQ(output, expected);

        std::memset(obj.fMulti->inputs[0]->pData, 0xA5, bytes);
        std::memset(obj.fMulti->outputs[0]->pData, 0x5A, bytes);
        // The in-place path is run again after the slots are overwritten, to show that it too
        // reads only the host's frame.
        frame = input;
        ASSERT_EQ(call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), handle), FF_SUCCESS);
        EXPECT_EQ(frame, expected);
        EXPECT_EQ(call(FF_DEINSTANTIATE, 0, handle), FF_SUCCESS);
    }
}

// At 301 × 457 with the banded renderer, all three frame paths must equal one whole-frame
// composition at amount 0.6, and must draw the frame in more than two bands.
TEST(FramePathCopies, BandsGiveWhatWholeFramesWould) {
    using Banded = PlugObj<BandedInvertDefinition>;
    auto call = [](std::uint32_t code, FFWord parameter, FFWord instance) {
        return plugMainFor<BandedInvertDefinition>(code, parameter, instance);
    };
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        constexpr std::int32_t kWidth = 301, kHeight = 457;  // several bands, the last one short
        VideoInfoStruct info{kWidth, kHeight, depth, 0};
        const FFWord handle = call(FF_INSTANTIATE, reinterpret_cast<FFWord>(&info), 0);
        ASSERT_NE(handle, FF_FAIL);
        const Banded& obj = *reinterpret_cast<const Banded*>(handle);
        const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * bpp;
        std::vector<std::uint8_t> input(bytes), effect(bytes), composed(bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
            // Adding i >> 9 keeps the pattern from repeating every 256 bytes as i * 7 alone would.
            input[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
            effect[i] = static_cast<std::uint8_t>(255 - input[i]);
        }
        // The expected picture comes straight from composeFrame over the input and its full
        // inverse, with no plug-in involved.
        ASSERT_EQ(composeFrame(composed.data(), input.data(), effect.data(), kWidth, kHeight, bpp,
                               amountFromParameter(0.6f)), 0);

        std::vector<std::uint8_t> frame = input;
        ASSERT_EQ(call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), handle), FF_SUCCESS);
        // More than two bands but only one begun frame shows that the path split the frame while
        // beginning it once.
        EXPECT_GT(obj.fRenderer.fBandsDrawn, 2);
        EXPECT_EQ(obj.fRenderer.fFramesBegun, 1);
        EXPECT_EQ(frame, composed);
        // The effect buffer must hold the full inverse, so each band was drawn at its own rows.
        EXPECT_EQ(std::memcmp(obj.fEffectBuffer, effect.data(), bytes), 0);

        std::vector<std::uint8_t> output(bytes, 0xEE);
        void* inputs[1] = {input.data()};
        ProcessFrameCopyStruct copy{1, inputs, output.data()};
        ASSERT_EQ(call(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(&copy), handle), FF_SUCCESS);
        EXPECT_EQ(output, composed);

        // Code 16 in place: input and output slot 0 are one host buffer.
        frame = input;
        // A single slot serves as both input and output, so the path reads and writes the same
        // host buffer.
        FrameSlotStruct slot = frameSlot(frame.data(), kWidth, kHeight, bpp);
        MultiFrameStruct multi = oneSlotDescriptor(&slot, &slot);
        ASSERT_EQ(call(FF_PROCESSMULTIFRAME, reinterpret_cast<FFWord>(&multi), handle), FF_SUCCESS);
        EXPECT_EQ(frame, composed);
        EXPECT_EQ(call(FF_DEINSTANTIATE, 0, handle), FF_SUCCESS);
    }
}

}  // namespace
