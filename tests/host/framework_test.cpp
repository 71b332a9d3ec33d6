// The framework as a host sees it, through plugMain of the test plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/support/test_plugin.h"

namespace {

constexpr std::uint32_t kN = 3;       // the test plug-in's parameter count
constexpr std::uint32_t kAmount = 2;  // its "FX Amount"

// Loads the test plug-in for each test, and at teardown deinstantiates every handle make()
// recorded, expecting success; a handle made through make must therefore not be freed by the test
// itself.
class Framework : public testing::Test {
protected:
    void SetUp() override { fPlugin = loadTestPlugin(); ASSERT_TRUE(fPlugin); }
    void TearDown() override {
        for (FFWord handle : fInstances) EXPECT_EQ(fPlugin->deInstantiate(handle), FF_SUCCESS);
    }
    // Only successful handles are recorded, so FF_FAIL never reaches deInstantiate in TearDown.
    FFWord make(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
        const FFWord handle = fPlugin->instantiate(width, height, depth);
        if (handle != FF_FAIL) fInstances.push_back(handle);
        return handle;
    }
    // Expected output of the test plug-in: the composition of 255 - input.
    static std::vector<std::uint8_t> composed(const std::vector<std::uint8_t>& in, int bpp, int a) {
        // Starts as a copy, so the bytes the loop skips (index 3 mod 4 in 32-bit frames) keep the
        // input's values.
        std::vector<std::uint8_t> out(in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // s is the source byte, e its inverse, and k the weight left to the source.
            const unsigned s = in[i], e = 255u - in[i], k = 255u - a;
            // 24-bit frames weight the inverse by a squared, over 255² = 65025, with 32512
            // rounding to nearest; e.g. a = 255, s = 10 gives k = 0 and (65025·245 + 32512) /
            // 65025 = 245. 32-bit frames take the linear (k·s + a·e + 127) / 255.
            if (bpp == 3)
                out[i] = static_cast<std::uint8_t>((k * 255 * s + a * a * e + 32512) / 65025);
            else if (i % 4 != 3)
                out[i] = static_cast<std::uint8_t>((k * s + a * e + 127) / 255);
        }
        return out;
    }

    std::unique_ptr<PluginLibrary> fPlugin;
    std::vector<FFWord> fInstances;
};

// Unknown codes fail, while initialise, deinitialise and the parameter count answer for any
// parameter value and any instance value, zero included.
TEST_F(Framework, DispatchAnswersCodesWithoutInstance) {
    const PluginLibrary& p = *fPlugin;
    EXPECT_EQ(p.call(17), FF_FAIL);
    EXPECT_EQ(p.call(0xFFFFFFFFu), FF_FAIL);
    for (FFWord instance : {FFWord{0}, FFWord{1234}}) {
        EXPECT_EQ(p.call(FF_INITIALISE, 99, instance), FF_SUCCESS);
        EXPECT_EQ(p.call(FF_DEINITIALISE, 99, instance), FF_SUCCESS);
        EXPECT_EQ(p.call(FF_GETNUMPARAMETERS, 99, instance), kN);
    }
    // The type code answers standard even for kN and 1000, unlike the other per-index codes, which
    // refuse those indexes in a later test.
    for (FFWord index : {FFWord{0}, FFWord{kN}, FFWord{1000}})
        EXPECT_EQ(p.call(FF_GETPARAMETERTYPE, index), FF_TYPE_STANDARD);
    EXPECT_EQ(p.parameterName(2), "FX Amount");
    EXPECT_EQ(p.call(FF_GETPARAMETERDEFAULT, 1), 0x3F000000u);  // 0.5
    // Same address every time, and no instance needed.
    EXPECT_EQ(p.call(FF_GETPARAMETERNAME, 0), p.call(FF_GETPARAMETERNAME, 0));
}

// Codes 0 to 21 answer the values in the table; code 22 and the largest uint32 answer 0.
TEST_F(Framework, CapabilityTable) {
    const std::uint32_t expected[22] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1,
                                        1, 0, 0, 0, 3, 1, 2, 65535, 65535, 65535, 65535};
    for (std::uint32_t i = 0; i < 22; ++i) EXPECT_EQ(fPlugin->pluginCaps(i), expected[i]) << i;
    EXPECT_EQ(fPlugin->pluginCaps(22), 0u);
    EXPECT_EQ(fPlugin->call(FF_GETPLUGINCAPS, 0xFFFFFFFFu), 0u);
}

// Every instance code must refuse each of these: the zero handle, a freed handle, a small integer,
// and an address 8 bytes past a live handle.
TEST_F(Framework, InstanceCodesRefuseNullDeadAndForeignHandles) {
    const FFWord live = make(4, 4, FF_DEPTH_32);
    const FFWord dead = fPlugin->instantiate(4, 4, FF_DEPTH_32);
    ASSERT_NE(dead, FF_FAIL);
    ASSERT_EQ(fPlugin->deInstantiate(dead), FF_SUCCESS);
    EXPECT_EQ(fPlugin->deInstantiate(dead), FF_FAIL);  // never freed twice

    std::vector<std::uint8_t> frame(64, 7);
    SetParameterStruct set{};
    set.index = 0;
    set.value.FloatValue = 0.9f;
    for (FFWord bad : {FFWord{0}, dead, FFWord{1}, live + 8}) {
        EXPECT_EQ(fPlugin->processFrame(bad, frame.data()), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETERDISPLAY, 0, bad), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_SETPARAMETER, reinterpret_cast<FFWord>(&set), bad), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETER, 0, bad), FF_FAIL);
        ProcessFrameCopyStruct copy{};
        EXPECT_EQ(fPlugin->processFrameCopy(bad, copy), FF_FAIL);
        EXPECT_EQ(fPlugin->processMultiFrame(bad, nullptr), FF_FAIL);
        EXPECT_EQ(fPlugin->deInstantiate(bad), FF_FAIL);
    }
    // The refused processFrame calls left the frame untouched.
    EXPECT_EQ(frame, std::vector<std::uint8_t>(64, 7));
    // The refused set stored nothing.
    EXPECT_EQ(fPlugin->getParameter(live, 0), 0.53f);
}

// getInfo returns the same record on every call, and a host that overwrites it gets the original
// values back at the next call; the extended record behaves the same way.
TEST_F(Framework, IdentityRecordsAreRefilled) {
    // The const_cast lets the test overwrite the record as a careless host might.
    auto* pInfo = const_cast<PlugInfoStruct*>(fPlugin->getInfo());
    EXPECT_EQ(pInfo, fPlugin->getInfo());
    const PlugInfoStruct intact = *pInfo;
    EXPECT_EQ(intact.APIMajorVersion, 1u);
    EXPECT_EQ(intact.APIMinorVersion, 0u);
    EXPECT_EQ(std::memcmp(intact.uniqueID, "qtst", 4), 0);
    EXPECT_EQ(std::memcmp(intact.pluginName, "QelTestInvert\0\0", 16), 0);
    EXPECT_EQ(intact.pluginType, FF_EFFECT);
    // Every byte is set to 0xAB; the next getInfo must match the copy taken before.
    std::memset(pInfo, 0xAB, sizeof *pInfo);
    EXPECT_EQ(std::memcmp(fPlugin->getInfo(), &intact, sizeof intact), 0);

    auto* pExtended = const_cast<PlugExtendedInfoStruct*>(fPlugin->getExtendedInfo());
    const PlugExtendedInfoStruct extended = *pExtended;
    EXPECT_EQ(extended.majorVersion, 3u);
    EXPECT_EQ(extended.minorVersion, 1u);
    EXPECT_STREQ(extended.description, "Test plug-in: inverts its input");
    EXPECT_EQ(extended.freeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended.freeFrameExtendedDataBlock, nullptr);
    std::memset(pExtended, 0, sizeof *pExtended);
    EXPECT_EQ(std::memcmp(fPlugin->getExtendedInfo(), &extended, sizeof extended), 0);
}

// kN, kN + 1 and the largest uint32 fail for name, default, display, get and set; afterwards every
// parameter still holds its default, so the refused sets stored nothing.
TEST_F(Framework, IndexesAtOrAboveNAreRefused) {
    const FFWord h = make(2, 2, FF_DEPTH_24);
    for (std::uint32_t index : {kN, kN + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETERNAME, index), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETERDEFAULT, index), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETERDISPLAY, index, h), FF_FAIL);
        EXPECT_EQ(fPlugin->call(FF_GETPARAMETER, index, h), FF_FAIL);
        EXPECT_EQ(fPlugin->setParameter(h, index, 0.1f), FF_FAIL);
    }
    for (std::uint32_t i = 0; i < kN; ++i)
        EXPECT_EQ(fPlugin->getParameter(h, i), fPlugin->parameterDefault(i));
}

// Values are stored exactly as given. The cases show the text in decimal form up to 1e7 and in
// exponent form at 1e9 and beyond.
TEST_F(Framework, ParametersStoreRawAndDisplayAsPercentF) {
    const FFWord h = make(2, 2, FF_DEPTH_24);
    EXPECT_EQ(fPlugin->parameterDisplay(h, 0), "0.530000");  // the default

    struct Case { float value; const char* text; };
    const Case cases[] = {
        {0.25f, "0.250000"}, {0.0f, "0.000000"}, {1.0f, "1.000000"}, {0.502f, "0.502000"},
        {2.5f, "2.500000"}, {-0.5f, "-0.500000"}, {10000000.0f, "10000000.000000"},
        {1e9f, "1.000000e+09"}, {-3.4e38f, "-3.400000e+38"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fPlugin->setParameter(h, 1, c.value), FF_SUCCESS);
        EXPECT_EQ(fPlugin->getParameter(h, 1), c.value);
        // The display answer is the address of a 16-byte field: the text, a NUL right after it,
        // then spaces to the end, as the loop below checks.
        const char* field = reinterpret_cast<const char*>(fPlugin->call(FF_GETPARAMETERDISPLAY, 1, h));
        const std::size_t length = std::strlen(c.text);
        // The text and its NUL must fit within the 16 bytes.
        ASSERT_LE(length, 15u);
        EXPECT_EQ(std::string(field, length), c.text);
        EXPECT_EQ(field[length], '\0');
        for (std::size_t i = length + 1; i < 16; ++i) EXPECT_EQ(field[i], ' ') << c.text;
    }
    // NaN is stored bit for bit and displayed inside the field.
    ASSERT_EQ(fPlugin->setParameter(h, 1, std::numeric_limits<float>::quiet_NaN()), FF_SUCCESS);
    EXPECT_TRUE(std::isnan(fPlugin->getParameter(h, 1)));
    EXPECT_LE(fPlugin->parameterDisplay(h, 1).size(), 15u);
}

// Out-of-range values are stored as given and are clamped in place only when a frame is processed;
// NaN stays NaN.
TEST_F(Framework, ProcessingClampsInPlace) {
    const FFWord h = make(2, 1, FF_DEPTH_24);
    std::vector<std::uint8_t> frame(6, 10);
    fPlugin->setParameter(h, 0, 1.5f);
    fPlugin->setParameter(h, 1, -0.25f);
    fPlugin->setParameter(h, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fPlugin->getParameter(h, 0), 1.5f);
    ASSERT_EQ(fPlugin->processFrame(h, frame.data()), FF_SUCCESS);
    // Reading back shows that the clamp wrote into the stored values: 1.5 became 1.0 and -0.25
    // became 0.0.
    EXPECT_EQ(fPlugin->getParameter(h, 0), 1.0f);
    EXPECT_EQ(fPlugin->getParameter(h, 1), 0.0f);
    EXPECT_TRUE(std::isnan(fPlugin->getParameter(h, 2)));
    // A NaN amount composes with amount 0: the output is the input.
    EXPECT_EQ(frame, std::vector<std::uint8_t>(6, 10));
    // A value inside 0 to 1 comes through processing unchanged.
    fPlugin->setParameter(h, 0, 0.3f);
    ASSERT_EQ(fPlugin->processFrame(h, frame.data()), FF_SUCCESS);
    EXPECT_EQ(fPlugin->getParameter(h, 0), 0.3f);
}

// Depths other than the 24- and 32-bit codes fail, and so do sizes whose pixel or byte count
// reaches 2^31: 16384 × 32768 × 4 lands exactly on it. FF_INSTANTIATE with a zero parameter fails
// too.
TEST_F(Framework, InstantiateRefusesBadDepthsAndSizes) {
    for (std::uint32_t depth : {0u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(make(4, 4, depth), FF_FAIL);
    EXPECT_EQ(make(1u << 16, 1u << 15, FF_DEPTH_24), FF_FAIL);   // 2^31 pixels
    EXPECT_EQ(make(0xFFFFFFFFu, 0xFFFFFFFFu, FF_DEPTH_32), FF_FAIL);
    EXPECT_EQ(make(16384, 32768, FF_DEPTH_32), FF_FAIL);        // 2^31 bytes exactly
    EXPECT_EQ(fPlugin->call(FF_INSTANTIATE, 0), FF_FAIL);
    EXPECT_NE(make(4, 4, FF_DEPTH_24), FF_FAIL);
    EXPECT_NE(make(4, 4, FF_DEPTH_32), FF_FAIL);
}

// Zero-area instances report success without touching the buffer, so its first and last bytes keep
// their values.
TEST_F(Framework, EmptyFramesSucceedWithoutTouchingPixels) {
    for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
        const FFWord handle = make(w, h, FF_DEPTH_32);
        ASSERT_NE(handle, FF_FAIL);
        std::uint8_t frame[4] = {1, 2, 3, 4};
        EXPECT_EQ(fPlugin->processFrame(handle, frame), FF_SUCCESS);
        void* inputs[1] = {frame};
        ProcessFrameCopyStruct copy{1, inputs, frame};
        EXPECT_EQ(fPlugin->processFrameCopy(handle, copy), FF_SUCCESS);
        EXPECT_EQ(frame[0], 1);
        EXPECT_EQ(frame[3], 4);
    }
}

// In-place, copy and multi-frame processing of one input must all give composed(input, bpp, 127),
// at both depths.
TEST_F(Framework, ThreePathsComposeTheSameFrame) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_24 ? 3 : 4;
        const std::size_t bytes = 7 * 5 * static_cast<std::size_t>(bpp);
        const std::vector<std::uint8_t> input = patternFrame(bytes);
        const FFWord h = make(7, 5, depth);
        // 0.5 × 255 = 127.5 is taken as 127, the same truncation the thread test applies with its
        // int cast.
        fPlugin->setParameter(h, kAmount, 0.5f);  // amount 127
        const auto expected = composed(input, bpp, 127);

        std::vector<std::uint8_t> inPlace(input);
        ASSERT_EQ(fPlugin->processFrame(h, inPlace.data()), FF_SUCCESS);
        EXPECT_EQ(inPlace, expected);

        std::vector<std::uint8_t> source(input), output(bytes, 0x55);
        // Only inputs[0] is non-null; success with two null entries shows that the copy path reads
        // only the first.
        void* inputs[3] = {source.data(), nullptr, nullptr};
        ProcessFrameCopyStruct copy{3, inputs, output.data()};  // only the first input counts
        ASSERT_EQ(fPlugin->processFrameCopy(h, copy), FF_SUCCESS);
        EXPECT_EQ(output, expected);
        EXPECT_EQ(source, input);

        // hostOut carries 8 guard bytes past the frame, which must keep 0xEE.
        std::vector<std::uint8_t> hostIn(input), hostOut(bytes + 8, 0xEE);
        FrameSlotStruct inSlot = frameSlot(hostIn.data(), 7, 5, bpp);
        FrameSlotStruct outSlot = frameSlot(hostOut.data(), 7, 5, bpp);
        MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);
        ASSERT_EQ(fPlugin->processMultiFrame(h, &multi), FF_SUCCESS);
        EXPECT_EQ(std::vector<std::uint8_t>(hostOut.begin(), hostOut.begin() + bytes), expected);
        EXPECT_EQ(std::vector<std::uint8_t>(hostOut.begin() + bytes, hostOut.end()),
                  std::vector<std::uint8_t>(8, 0xEE));
        EXPECT_EQ(hostIn, input);
        // The instance's own slots serve the next frame again.
        std::vector<std::uint8_t> again(input);
        // After a multi-frame call through the host's slots, in-place processing still gives the
        // same frame, and the host's slot records still point at the host's buffers.
        ASSERT_EQ(fPlugin->processFrame(h, again.data()), FF_SUCCESS);
        EXPECT_EQ(again, expected);
        EXPECT_EQ(inSlot.pData, hostIn.data());
        EXPECT_EQ(outSlot.pData, hostOut.data());
    }
}

// An instance's life as a host sees it: a new instance answers its defaults
// and draws the same frame every time; after a code-16 render through the
// host's records (the input slot's second buffer its first) its frame paths
// still draw, and deInstantiate leaves the host's records and buffers as they
// were. The sanitizer build fails on a free of either and on any leak.
TEST_F(Framework, InstanceLifeAsAHostSeesIt) {
    // 320 × 240 × 3 = 230400 bytes per frame.
    constexpr std::int32_t kW = 320, kH = 240;
    const std::size_t bytes = std::size_t{kW} * kH * 3;
    const FFWord h = fPlugin->instantiate(kW, kH, FF_DEPTH_24);
    ASSERT_NE(h, FF_FAIL);
    for (std::uint32_t i = 0; i < kN; ++i) EXPECT_EQ(fPlugin->getParameter(h, i), fPlugin->parameterDefault(i));
    const std::vector<std::uint8_t> input = patternFrame(bytes);
    const std::vector<std::uint8_t> expected = composed(input, 3, 255);  // "FX Amount" 1.0
    auto inPlace = [&] {
        std::vector<std::uint8_t> frame(input);
        EXPECT_EQ(fPlugin->processFrame(h, frame.data()), FF_SUCCESS);
        return frame;
    };
    EXPECT_EQ(inPlace(), expected);
    EXPECT_EQ(inPlace(), expected);

    std::vector<std::uint8_t> hostIn(input), hostOut(bytes, 0xEE);
    FrameSlotStruct inSlot = frameSlot(hostIn.data(), kW, kH, 3);
    // pAuxData points at the same buffer as pData.
    inSlot.pAuxData = hostIn.data();
    FrameSlotStruct outSlot = frameSlot(hostOut.data(), kW, kH, 3);
    MultiFrameStruct multi = oneSlotDescriptor(&inSlot, &outSlot);
    // Copies of both records let memcmp show, after deInstantiate, that neither was changed.
    const FrameSlotStruct inBefore = inSlot, outBefore = outSlot;
    ASSERT_EQ(fPlugin->processMultiFrame(h, &multi), FF_SUCCESS);
    EXPECT_EQ(hostOut, expected);
    EXPECT_EQ(inPlace(), expected);

    EXPECT_EQ(fPlugin->deInstantiate(h), FF_SUCCESS);
    EXPECT_EQ(std::memcmp(&inSlot, &inBefore, sizeof inSlot), 0);
    EXPECT_EQ(std::memcmp(&outSlot, &outBefore, sizeof outSlot), 0);
    EXPECT_EQ(hostIn, input);
    EXPECT_EQ(hostOut, expected);
}

TEST_F(Framework, MultiFrameRefusalsAndTheirMessages) {
    const FFWord h = make(3, 2, FF_DEPTH_32);
    std::vector<std::uint8_t> buffer(24, 9), other(24, 9);
    FrameSlotStruct inSlot = frameSlot(buffer.data(), 3, 2, 4);
    FrameSlotStruct outSlot = frameSlot(other.data(), 3, 2, 4);
    auto descriptor = [&](std::uint32_t inputs, FrameSlotStruct* pIn, std::uint32_t outputs,
                          FrameSlotStruct* pOut) {
        MultiFrameStruct multi = oneSlotDescriptor(pIn, pOut);
        multi.numInputs = inputs;
        multi.numOutputs = outputs;
        return multi;
    };
    const std::string noInput = "Qel_Multi: Error: No valid input data present\n";

    // 4.0 is out of range; the first refusal below shows it clamped to 1.0 before the null check.
    fPlugin->setParameter(h, 0, 4.0f);
    EXPECT_EQ(messagesOf([&] { EXPECT_EQ(fPlugin->processMultiFrame(h, nullptr), FF_FAIL); }),
              "Qel_Multi: Error: pFrameData == NULL\n");
    EXPECT_EQ(fPlugin->getParameter(h, 0), 1.0f);  // clamped before the checks

    // A small integer is no address: refused without a message.
    EXPECT_EQ(messagesOf([&] {
                  // The parameter values 1 and 65535 go straight in as the descriptor address.
                  EXPECT_EQ(fPlugin->call(FF_PROCESSMULTIFRAME, 1, h), FF_FAIL);
                  EXPECT_EQ(fPlugin->call(FF_PROCESSMULTIFRAME, 65535, h), FF_FAIL);
              }),
              "");

    // A 32-bit instance given an input slot claiming 3 bytes per pixel, and an output slot with no
    // buffer.
    FrameSlotStruct wrongDepth = inSlot;
    wrongDepth.bytesPerPixel = 3;
    FrameSlotStruct noBuffer = outSlot;
    noBuffer.pData = nullptr;
    // Zero counts, null slots, null buffers and a depth mismatch, on either side, all fail with
    // the same no-input message.
    MultiFrameStruct refused[] = {
        descriptor(0, &inSlot, 1, &outSlot),   descriptor(1, &inSlot, 0, &outSlot),
        descriptor(1, nullptr, 1, &outSlot),   descriptor(1, &inSlot, 1, nullptr),
        descriptor(1, &noBuffer, 1, &outSlot), descriptor(1, &inSlot, 1, &noBuffer),
        descriptor(1, &wrongDepth, 1, &outSlot),
    };
    for (MultiFrameStruct& multi : refused)
        EXPECT_EQ(messagesOf([&] { EXPECT_EQ(fPlugin->processMultiFrame(h, &multi), FF_FAIL); }),
                  noInput);
    // None of the refused calls wrote to the output buffer.
    EXPECT_EQ(other, std::vector<std::uint8_t>(24, 9));

    // Any non-zero count passes; a later in-place frame works as before.
    MultiFrameStruct many = descriptor(16, &inSlot, 7, &outSlot);
    EXPECT_EQ(fPlugin->processMultiFrame(h, &many), FF_SUCCESS);
    std::vector<std::uint8_t> frame(24, 200);
    EXPECT_EQ(messagesOf([&] { EXPECT_EQ(fPlugin->processFrame(h, frame.data()), FF_SUCCESS); }), "");
    // The amount was clamped to 1.0 above, hence 255.
    EXPECT_EQ(frame, composed(std::vector<std::uint8_t>(24, 200), 4, 255));
}

// Zero inputs, a null input list, a null output, a null in-place frame and a zero descriptor
// address all fail with no message, and unlike the multi-frame path these refusals leave
// parameters unclamped.
TEST_F(Framework, CopyPathRefusalsLeaveEverythingAsItWas) {
    const FFWord h = make(2, 2, FF_DEPTH_24);
    std::vector<std::uint8_t> in(12, 1), out(12, 2);
    void* inputs[1] = {in.data()};
    fPlugin->setParameter(h, 0, 2.0f);
    ProcessFrameCopyStruct none{0, inputs, out.data()};
    ProcessFrameCopyStruct nullList{1, nullptr, out.data()};
    ProcessFrameCopyStruct nullOutput{1, inputs, nullptr};
    EXPECT_EQ(messagesOf([&] {
                  EXPECT_EQ(fPlugin->processFrameCopy(h, none), FF_FAIL);
                  EXPECT_EQ(fPlugin->processFrameCopy(h, nullList), FF_FAIL);
                  EXPECT_EQ(fPlugin->processFrameCopy(h, nullOutput), FF_FAIL);
                  EXPECT_EQ(fPlugin->processFrame(h, nullptr), FF_FAIL);
                  EXPECT_EQ(fPlugin->call(FF_PROCESSFRAMECOPY, 0, h), FF_FAIL);
              }),
              "");
    EXPECT_EQ(fPlugin->getParameter(h, 0), 2.0f);  // not clamped
    EXPECT_EQ(out, std::vector<std::uint8_t>(12, 2));
}

// Six threads each create, render, check and free an instance 20 times with their own size, depth
// and amount; a counter per thread means no two threads write the same element.
TEST_F(Framework, InstancesAreIndependentAcrossThreads) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Sizes run from 5 × 3 to 10 × 8; odd threads use 32-bit frames.
            const std::uint32_t w = 5 + t, hgt = 3 + t;
            const std::uint32_t depth = t % 2 ? FF_DEPTH_32 : FF_DEPTH_24;
            const int bpp = t % 2 ? 4 : 3;
            for (int round = 0; round < 20; ++round) {
                const FFWord h = fPlugin->instantiate(w, hgt, depth);
                if (h == FF_FAIL) { ++failures[t]; continue; }
                // Amounts are 0, 1/6 … 5/6; the expected amount truncates, e.g. t = 1 gives 42.5
                // and hence 42.
                const float amount = static_cast<float>(t) / kThreads;
                fPlugin->setParameter(h, kAmount, amount);
                const auto input = patternFrame(w * hgt * bpp, t);
                std::vector<std::uint8_t> frame(input);
                if (fPlugin->processFrame(h, frame.data()) != FF_SUCCESS ||
                    frame != composed(input, bpp, static_cast<int>(amount * 255.0f)) ||
                    fPlugin->getParameter(h, kAmount) != amount)
                    ++failures[t];
                // The results are discarded: these calls only add concurrent use of the identity
                // record and the parameter names.
                fPlugin->getInfo();
                fPlugin->parameterName(round % kN);
                if (fPlugin->deInstantiate(h) != FF_SUCCESS) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
