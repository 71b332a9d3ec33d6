// The framework's pieces, seen from inside: composition, the amount, float
// conversion, slots, the live-handle set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/framework.h"
#include "framework/numeric.h"

namespace {

// Fills one pixel with a single source value and a single effect value, and returns its first
// byte. One case then checks one colour byte at either pixel size.
std::uint8_t composeOne(int bpp, int amount, std::uint8_t source, std::uint8_t effect) {
    std::uint8_t src[4] = {source, source, source, source};
    std::uint8_t fx[4] = {effect, effect, effect, effect};
    std::uint8_t dst[4] = {};
    EXPECT_EQ(composeFrame(dst, src, fx, 1, 1, bpp, amount), 0);
    return dst[0];
}

TEST(Compose, WorkedNumbers) {
    struct Case { int bpp, amount; std::uint8_t source, effect, result; };
    // The two sizes differ: at amount 128, source 200 and effect 100 give 125 at three bytes but
    // 150 at four. At both sizes, amount 0 keeps the source and amount 255 gives the effect.
    const Case cases[] = {
        {3, 128, 200, 100, 125}, {3, 128, 255, 255, 191}, {3, 64, 255, 255, 207},
        {3, 1, 255, 255, 254},   {4, 128, 200, 100, 150}, {4, 254, 0, 255, 254},
        {3, 254, 0, 255, 253},   {3, 0, 77, 3, 77},       {4, 0, 77, 3, 77},
        {3, 255, 77, 3, 3},      {4, 255, 77, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeOne(c.bpp, c.amount, c.source, c.effect), c.result)
            << c.bpp << " " << c.amount << " " << int(c.source) << " " << int(c.effect);
    // At four bytes, white over white stays 255 at every amount.
    for (int amount = 0; amount <= 255; ++amount) EXPECT_EQ(composeOne(4, amount, 255, 255), 255);
}

// At amount 255 the colour bytes become the effect, while each fourth byte keeps the source's 40
// and 80.
TEST(Compose, FourthByteKeepsTheSourceAndBuffersMayAlias) {
    std::vector<std::uint8_t> src = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::vector<std::uint8_t> fx = {200, 200, 200, 1, 200, 200, 200, 2};
    std::vector<std::uint8_t> dst(8, 0);
    ASSERT_EQ(composeFrame(dst.data(), src.data(), fx.data(), 2, 1, 4, 255), 0);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{200, 200, 200, 40, 200, 200, 200, 80}));
    const std::vector<std::uint8_t> effect = {9, 80, 7, 60, 5, 40, 3, 20, 1, 0, 255, 128};
    for (int bpp : {3, 4}) {
        std::vector<std::uint8_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, b(a), out(12);
        // 12 / bpp gives 4 pixels at 3 bytes and 3 pixels at 4 bytes, exactly 12 bytes either way.
        // Composing into the source itself must match composing into a separate buffer.
        ASSERT_EQ(composeFrame(out.data(), b.data(), effect.data(), 12 / bpp, 1, bpp, 100), 0);
        ASSERT_EQ(composeFrame(a.data(), a.data(), effect.data(), 12 / bpp, 1, bpp, 100), 0);
        EXPECT_EQ(a, out);
    }
}

// Two bytes per pixel, zero width and negative height each return a negative value and leave the
// destination's 3s untouched.
TEST(Compose, RefusesOddPixelsAndEmptyFrames) {
    std::vector<std::uint8_t> src(8, 1), fx(8, 2), dst(8, 3);
    EXPECT_LT(composeFrame(dst.data(), src.data(), fx.data(), 2, 2, 2, 100), 0);
    EXPECT_LT(composeFrame(dst.data(), src.data(), fx.data(), 0, 2, 4, 100), 0);
    EXPECT_LT(composeFrame(dst.data(), src.data(), fx.data(), 2, -1, 3, 100), 0);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(8, 3));
}

// Each case is the parameter times 255, truncated: 0.25 gives 63.75, so 63; 0.5 gives 127.5, so
// 127. NaN gives 0.
TEST(Amount, TruncatesTheSinglePrecisionProduct) {
    const std::pair<float, int> cases[] = {{0.25f, 63}, {0.16f, 40}, {0.63f, 160}, {0.5f, 127},
                                           {1.0f, 255}, {0.0f, 0},   {0.73f, 186}, {0.65f, 165}};
    for (auto [value, amount] : cases) EXPECT_EQ(amountFromParameter(value), amount) << value;
    EXPECT_EQ(amountFromParameter(std::nanf("")), 0);
}

// Truncation is toward zero and clamped: 1e20 saturates at INT32_MAX and -1e20 at INT32_MIN, NaN
// gives 0, and 2147483520, the largest float below 2^31, converts exactly.
TEST(Numeric, TruncationIsDefinedEverywhere) {
    EXPECT_EQ(truncToInt32(-1.9f), -1);
    EXPECT_EQ(truncToInt32(1e20), INT32_MAX);
    EXPECT_EQ(truncToInt32(-1e20f), INT32_MIN);
    EXPECT_EQ(truncToInt32(std::nan("")), 0);
    EXPECT_EQ(truncToInt32(2147483520.0f), 2147483520);
}

// A refill at the same size keeps the buffer and copies the new frame into it. A fill at another
// pixel size updates bytesPerPixel.
TEST(Slots, FillKeepsOrReplacesTheBuffer) {
    FrameSlotStruct slot{SLOT_EMPTY, 0, nullptr, 0, 0, nullptr, 0, 0};
    std::vector<std::uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(fillFrameSlot(&slot, frame.data(), 2, 1, 4));
    void* first = slot.pData;
    EXPECT_EQ(slot.state, SLOT_FRAME);
    EXPECT_EQ(std::memcmp(slot.pData, frame.data(), 8), 0);
    frame[0] = 99;
    ASSERT_TRUE(fillFrameSlot(&slot, frame.data(), 2, 1, 4));
    EXPECT_EQ(slot.pData, first);
    EXPECT_EQ(static_cast<std::uint8_t*>(slot.pData)[0], 99);
    ASSERT_TRUE(fillFrameSlot(&slot, frame.data(), 2, 1, 3));  // another pixel size
    EXPECT_EQ(slot.bytesPerPixel, 3);
    releaseFrameSlot(&slot);

    // Sizes that match but no buffer: a new one, nothing freed.
    FrameSlotStruct sized{SLOT_EMPTY, 3, nullptr, 2, 1, nullptr, 5, 6};
    // The slot starts with 5 and 6 in its last two fields; after this fill reserved1 must be 0.
    ASSERT_TRUE(fillFrameSlot(&sized, frame.data(), 2, 1, 3));
    EXPECT_NE(sized.pData, nullptr);
    EXPECT_EQ(sized.reserved1, 0);
    releaseFrameSlot(&sized);
}

// When pAuxData and pData are the same block, release frees it once and then zeroes the whole
// slot, so a second release has nothing to free.
TEST(Slots, ReleaseEmptiesAndFreesASharedAuxBufferOnce) {
    FrameSlotStruct slot{SLOT_FRAME, 4, std::malloc(16), 2, 2, nullptr, 0, 0};
    slot.pAuxData = slot.pData;
    releaseFrameSlot(&slot);
    const FrameSlotStruct empty{SLOT_EMPTY, 0, nullptr, 0, 0, nullptr, 0, 0};
    EXPECT_EQ(std::memcmp(&slot, &empty, sizeof slot), 0);
    releaseFrameSlot(&slot);  // again: nothing changes
    EXPECT_EQ(std::memcmp(&slot, &empty, sizeof slot), 0);

    // With two separate blocks, release frees both and clears pAuxData.
    FrameSlotStruct twoBuffers{SLOT_FRAME, 4, std::malloc(16), 2, 2, std::malloc(4), 0, 0};
    releaseFrameSlot(&twoBuffers);  // both freed: the leak checker would tell
    EXPECT_EQ(twoBuffers.pAuxData, nullptr);
}

// Odd words: no instance record has such an address, so they never meet the
// handles of the other tests' instances.
TEST(LiveHandles, ManyHandlesInAnyOrder) {
    std::vector<FFWord> handles;
    // 37 and 100 share no factor, so this yields the 100 distinct odd words from 0x10001 to
    // 0x100C7 in a scattered order. For example, i = 1 gives 0x10001 + 74 = 0x1004B.
    for (FFWord i = 0; i < 100; ++i) handles.push_back(0x10001 + 2 * ((i * 37) % 100));
    for (FFWord h : handles) ASSERT_TRUE(addLiveHandle(h)) << h;
    for (FFWord h : handles) {
        EXPECT_TRUE(isLiveHandle(h)) << h;
        EXPECT_FALSE(addLiveHandle(h)) << h;
        // h + 1 is even, and no even word was ever added.
        EXPECT_FALSE(isLiveHandle(h + 1)) << h + 1;
    }
    // These lie just below the lowest handle and just past the highest, which is 0x10001 + 198.
    EXPECT_FALSE(isLiveHandle(0x10001 - 2));
    EXPECT_FALSE(isLiveHandle(0x10001 + 200));

    // Every third one goes, from both ends and the middle; the rest stay.
    for (std::size_t i = 0; i < handles.size(); i += 3) ASSERT_TRUE(takeLiveHandle(handles[i]));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(isLiveHandle(handles[i]), i % 3 != 0) << handles[i];
        if (i % 3 == 0) {
            // A handle already taken cannot be taken a second time.
            EXPECT_FALSE(takeLiveHandle(handles[i])) << handles[i];
        }
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i % 3 != 0) {
            EXPECT_TRUE(takeLiveHandle(handles[i]));
        }
    }
    for (FFWord h : handles) EXPECT_FALSE(isLiveHandle(h));
    EXPECT_TRUE(addLiveHandle(handles[0]));  // the emptied set grows again
    EXPECT_TRUE(takeLiveHandle(handles[0]));
}

}  // namespace
