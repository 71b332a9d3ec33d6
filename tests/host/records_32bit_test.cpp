// A 32-bit host's view of the binary interface: its records built byte by
// byte at the FreeFrame offsets, never through our own declarations, so a
// mislaid field in either side shows up here.
#include <cstdint>

#if UINTPTR_MAX == 0xFFFFFFFFu

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

static_assert(std::is_same_v<PluginLibrary::PlugMain,
                             std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t)>,
              "plugMain takes three 32-bit words and answers one");

using Bytes = std::vector<std::uint8_t>;

void put32(std::uint8_t* pRecord, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) pRecord[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t address(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A filled 32-byte slot record.
void buildSlot(std::uint8_t* pSlot, std::uint32_t bytesPerPixel, void* pData, std::uint32_t width,
               std::uint32_t height) {
    std::memset(pSlot, 0, 32);
    put32(pSlot, 0, SLOT_FRAME);
    put32(pSlot, 4, bytesPerPixel);
    put32(pSlot, 8, address(pData));
    put32(pSlot, 12, width);
    put32(pSlot, 16, height);
}

// The test plug-in at "FX Amount" 1.0: colour bytes inverted, a 32-bit
// frame's fourth byte kept.
Bytes inverted(const Bytes& in, int bpp) {
    Bytes out(in);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (bpp == 3 || i % 4 != 3) out[i] = static_cast<std::uint8_t>(255 - in[i]);
    return out;
}

class Records32 : public testing::Test {
protected:
    void SetUp() override {
        fPlugin = loadTestPlugin();
        ASSERT_TRUE(fPlugin);
    }
    std::unique_ptr<PluginLibrary> fPlugin;
};

TEST_F(Records32, HostDescriptorWithCode16) {
    constexpr std::uint32_t kW = 5, kH = 3;
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        SCOPED_TRACE(depth);
        const int bpp = depth == FF_DEPTH_24 ? 3 : 4;
        const std::size_t bytes = kW * kH * static_cast<std::size_t>(bpp);
        const FFWord h = fPlugin->instantiate(kW, kH, depth);
        ASSERT_NE(h, FF_FAIL);

        const Bytes input = patternFrame(bytes);
        Bytes hostIn(input), hostOut(bytes + 8, 0xEE), decoyBuffer(bytes, 0x77);
        alignas(4) std::uint8_t inSlot[32], outSlot[32], decoySlot[32];
        buildSlot(inSlot, bpp, hostIn.data(), kW, kH);
        buildSlot(outSlot, bpp, hostOut.data(), kW, kH);
        buildSlot(decoySlot, bpp, decoyBuffer.data(), kW, kH);

        // Counts above 1: only slot 0 of each list may be read.
        alignas(4) std::uint8_t multi[136];
        put32(multi, 0, 16);
        put32(multi, 68, 16);
        for (std::size_t i = 0; i < 16; ++i) {
            put32(multi, 4 + 4 * i, address(i == 0 ? inSlot : decoySlot));
            put32(multi, 72 + 4 * i, address(i == 0 ? outSlot : decoySlot));
        }
        std::uint8_t multiBefore[136], inBefore[32], outBefore[32], decoyBefore[32];
        std::memcpy(multiBefore, multi, 136);
        std::memcpy(inBefore, inSlot, 32);
        std::memcpy(outBefore, outSlot, 32);
        std::memcpy(decoyBefore, decoySlot, 32);

        EXPECT_EQ(messagesOf([&] {
                      ASSERT_EQ(fPlugin->call(FF_PROCESSMULTIFRAME, address(multi), h), FF_SUCCESS);
                  }),
                  "");
        EXPECT_EQ(Bytes(hostOut.begin(), hostOut.begin() + bytes), inverted(input, bpp));
        EXPECT_EQ(Bytes(hostOut.begin() + bytes, hostOut.end()), Bytes(8, 0xEE));
        EXPECT_EQ(hostIn, input);
        EXPECT_EQ(decoyBuffer, Bytes(bytes, 0x77));
        EXPECT_EQ(std::memcmp(multi, multiBefore, 136), 0);
        EXPECT_EQ(std::memcmp(inSlot, inBefore, 32), 0);
        EXPECT_EQ(std::memcmp(outSlot, outBefore, 32), 0);
        EXPECT_EQ(std::memcmp(decoySlot, decoyBefore, 32), 0);

        // Each field the check reads, broken at its own offset, refuses the call.
        struct Break {
            std::uint8_t* pRecord;
            std::size_t offset;
            std::uint32_t value;
        };
        const Break breaks[] = {
            {multi, 0, 0},                 // numInputs
            {multi, 68, 0},                // numOutputs
            {multi, 4, 0},                 // inputs[0]
            {multi, 72, 0},                // outputs[0]
            {inSlot, 8, 0},                // input pData
            {outSlot, 8, 0},               // output pData
            {inSlot, 4, 7u - bpp},         // input bytesPerPixel
            {inSlot, 12, kW - 1},          // input width
            {inSlot, 16, kH + 1},          // input height
            {outSlot, 4, 7u - bpp},        // output bytesPerPixel
            {outSlot, 12, kW + 1},         // output width
            {outSlot, 16, kH - 1},         // output height
        };
        for (const Break& broken : breaks) {
            SCOPED_TRACE(broken.offset);
            std::uint8_t saved[4];
            std::memcpy(saved, broken.pRecord + broken.offset, 4);
            put32(broken.pRecord, broken.offset, broken.value);
            std::fill(hostOut.begin(), hostOut.end(), 0xEE);
            EXPECT_EQ(messagesOf([&] {
                          EXPECT_EQ(fPlugin->call(FF_PROCESSMULTIFRAME, address(multi), h), FF_FAIL);
                      }),
                      "Qel_Multi: Error: No valid input data present\n");
            EXPECT_EQ(hostOut, Bytes(bytes + 8, 0xEE));
            std::memcpy(broken.pRecord + broken.offset, saved, 4);
        }

        // The instance's own slots serve the next frame; the teardown frees
        // none of the host's records or buffers.
        Bytes frame(input);
        ASSERT_EQ(fPlugin->processFrame(h, frame.data()), FF_SUCCESS);
        EXPECT_EQ(frame, inverted(input, bpp));
        ASSERT_EQ(fPlugin->deInstantiate(h), FF_SUCCESS);
        EXPECT_EQ(std::memcmp(inSlot, inBefore, 32), 0);
        EXPECT_EQ(std::memcmp(outSlot, outBefore, 32), 0);
        EXPECT_EQ(hostIn, input);
    }
}

TEST_F(Records32, VideoInfoParameterAndCopyRecords) {
    alignas(4) std::uint8_t videoInfo[16];
    put32(videoInfo, 0, 3);  // frameWidth
    put32(videoInfo, 4, 2);  // frameHeight
    put32(videoInfo, 8, FF_DEPTH_32);
    put32(videoInfo, 12, 1);  // orientation
    const FFWord h = fPlugin->call(FF_INSTANTIATE, address(videoInfo));
    ASSERT_NE(h, FF_FAIL);

    // SetParameterStruct: index at 0, the float's bits at 4.
    alignas(4) std::uint8_t setParam[8];
    put32(setParam, 0, 1);
    put32(setParam, 4, 0x3E800000u);  // 0.25
    ASSERT_EQ(fPlugin->call(FF_SETPARAMETER, address(setParam), h), FF_SUCCESS);
    EXPECT_EQ(fPlugin->call(FF_GETPARAMETER, 1, h), 0x3E800000u);
    EXPECT_EQ(fPlugin->call(FF_GETPARAMETER, 0, h), 0x3F07AE14u);  // 0.53, untouched

    // ProcessFrameCopyStruct: count at 0, input list at 4, output frame at 8;
    // 3 x 2 pixels of 4 bytes, so a wrong width, height or depth shows too.
    const Bytes input = patternFrame(24);
    Bytes source(input), output(24 + 4, 0xEE);
    alignas(4) std::uint8_t inputList[4];
    put32(inputList, 0, address(source.data()));
    alignas(4) std::uint8_t copy[12];
    put32(copy, 0, 1);
    put32(copy, 4, address(inputList));
    put32(copy, 8, address(output.data()));
    ASSERT_EQ(fPlugin->call(FF_PROCESSFRAMECOPY, address(copy), h), FF_SUCCESS);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + 24), inverted(input, 4));
    EXPECT_EQ(Bytes(output.begin() + 24, output.end()), Bytes(4, 0xEE));
    EXPECT_EQ(source, input);

    // PlugInfoStruct as the host reads it: name at 12, type at 28.
    const auto* pInfo = reinterpret_cast<const std::uint8_t*>(fPlugin->call(FF_GETINFO));
    EXPECT_EQ(std::memcmp(pInfo + 8, "qtst", 4), 0);
    EXPECT_EQ(std::memcmp(pInfo + 12, "QelTestInvert\0\0", 16), 0);
    EXPECT_EQ(fPlugin->deInstantiate(h), FF_SUCCESS);
}

}  // namespace

#endif
