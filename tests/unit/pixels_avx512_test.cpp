// The AVX-512 building blocks the renderers' kernels share, against plain
// arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "framework/kernels/pixels_avx512.h"

#if QEL_AVX_KERNELS
QEL_AVX512_WARNINGS_BEGIN
namespace {

// Splits 32 pixels into Bpp planes, each a register of 32 16-bit words. Plane k goes to words 32k
// to 32k + 31 of pPlanes, and then the planes are stored back as pixels.
template <int Bpp>
QEL_TARGET_AVX512 void roundTrip(const std::uint8_t* pIn, std::uint8_t* pOut, std::uint16_t* pPlanes) {
    const avx512::Planes<Bpp> planes = avx512::loadPlanes<Bpp>(pIn);
    for (int k = 0; k < Bpp; ++k) _mm512_storeu_si512(pPlanes + 32 * k, planes.byte[k]);
    avx512::storePlanes<Bpp>(pOut, planes);
}

// 32 pixels between guard bytes that must stay untouched: byte k of pixel j
// in word j of plane k, and back.
template <int Bpp>
void checkPlanes() {
    // Either 96 or 128 bytes of pixels, with 64 guard bytes on each side.
    constexpr int kBytes = 32 * Bpp;
    std::vector<std::uint8_t> in(kBytes + 128, 0xEE), out(kBytes + 128, 0x11);
    for (int i = 0; i < kBytes; ++i) in[64 + i] = static_cast<std::uint8_t>(i * 29 + 3);
    std::uint16_t planes[32 * Bpp];
    roundTrip<Bpp>(in.data() + 64, out.data() + 64, planes);
    // Word j of plane k must equal byte k of pixel j. With Bpp 3, word 2 of plane 1 is in[64 + 7]
    // = 7 x 29 + 3 = 206.
    for (int k = 0; k < Bpp; ++k)
        for (int j = 0; j < 32; ++j) EXPECT_EQ(planes[32 * k + j], in[64 + Bpp * j + k]) << "plane " << k << ", pixel " << j;
    // Every byte outside the 32 pixels must still be 0x11, so storePlanes writes no byte beyond
    // the 32 x Bpp it owns.
    for (int i = 0; i < kBytes + 128; ++i) {
        const bool inside = i >= 64 && i < 64 + kBytes;
        EXPECT_EQ(out[i], inside ? in[i] : 0x11) << i;
    }
}

TEST(PixelsAvx512, PlanesLoadAndStoreExactly) {
    if (!cpuRuns(KernelLevel::avx512)) GTEST_SKIP() << "no AVX-512";
    checkPlanes<3>();
    checkPlanes<4>();
}

// One call gives both productShift8Words(a, b) and divideBy3Words(a) for 32 word lanes.
QEL_TARGET_AVX512 void wordOps(const std::int16_t* pA, const std::int16_t* pB, std::int16_t* pProduct,
                               std::uint16_t* pThird) {
    const __m512i a = _mm512_loadu_si512(pA);
    _mm512_storeu_si512(pProduct, avx512::productShift8Words(a, _mm512_loadu_si512(pB)));
    _mm512_storeu_si512(pThird, avx512::divideBy3Words(a));
}

TEST(PixelsAvx512, WordProductsAndThirds) {
    if (!cpuRuns(KernelLevel::avx512)) GTEST_SKIP() << "no AVX-512";
    // Every pair of wave values, and x / 3 for every 16-bit x.
    for (int a = -254; a <= 254; ++a) {
        // Each call covers 32 consecutive b values. The min clamps the last group, which starts at
        // 226, so its lanes past 254 all read 254.
        for (int b0 = -254; b0 <= 254; b0 += 32) {
            std::int16_t va[32], vb[32], product[32];
            std::uint16_t third[32];
            for (int k = 0; k < 32; ++k) {
                va[k] = static_cast<std::int16_t>(a);
                vb[k] = static_cast<std::int16_t>(std::min(b0 + k, 254));
            }
            wordOps(va, vb, product, third);
            // The reference shifts the signed product arithmetically, so (-1 x 1) >> 8 is -1, not
            // 0. The kernel must round down in the same way.
            for (int k = 0; k < 32; ++k) ASSERT_EQ(product[k], (va[k] * vb[k]) >> 8) << a << " x " << vb[k];
        }
    }
    // Sweeps all 65536 word patterns, 32 per call. The lanes go in as int16, but the thirds are
    // compared as unsigned, so 0xFFFF must give 65535 / 3 = 21845.
    for (int x0 = 0; x0 < 65536; x0 += 32) {
        std::int16_t vx[32], product[32];
        std::uint16_t third[32];
        for (int k = 0; k < 32; ++k) vx[k] = static_cast<std::int16_t>(x0 + k);
        wordOps(vx, vx, product, third);
        for (int k = 0; k < 32; ++k) ASSERT_EQ(third[k], (x0 + k) / 3) << x0 + k;
    }
}

// Calls tableWords with the word copy, the 32-bit table and 32 indexes. Every lane must come back
// equal to table[index].
QEL_TARGET_AVX512 void readWords(const std::vector<std::int16_t>& words, const std::vector<std::int32_t>& table,
                                 const std::uint16_t* pIndex, std::int16_t* pOut) {
    _mm512_storeu_si512(pOut, avx512::tableWords(words.data(), table.data(), _mm512_loadu_si512(pIndex)));
}

// Reads of a 65536-entry table: one window, two, windows past the table's
// end, and scattered indexes that are gathered.
TEST(PixelsAvx512, TableWordsFromWindowsOrGathers) {
    if (!cpuRuns(KernelLevel::avx512)) GTEST_SKIP() << "no AVX-512";
    // table holds values from -255 to 255. words holds the same values narrowed to 16 bits, plus
    // 255 entries that repeat the table's start. That way a read whose window runs past index
    // 65535 finds the entries it wraps to.
    std::vector<std::int32_t> table(65536);
    std::vector<std::int16_t> words(65536 + 255);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i < table.size()) table[i] = static_cast<std::int32_t>(i * 7919 % 511) - 255;
        words[i] = static_cast<std::int16_t>(table[i % table.size()]);
    }
    std::mt19937 random(5);
    // Draws uniformly from centre - below to centre + above and wraps the result into 16 bits. A
    // centre of 0 therefore also yields indexes near 65535.
    const auto around = [&](int centre, int below, int above) {
        return static_cast<std::uint16_t>((centre - below + static_cast<int>(random() % (below + above + 1))) & 0xFFFF);
    };
    struct Case {
        const char* name;
        std::function<std::uint16_t(int lane)> index;
    };
    // Lane 0 sets the window in most cases. "window edges" sits exactly on its ends, at 96 below
    // and 159 above, and "just outside" sits one step beyond each end. The other cases split the
    // lanes between distant clusters or draw all 32 indexes at random.
    const Case cases[] = {
        {"one window", [&](int lane) { return lane ? around(30000, 96, 159) : std::uint16_t{30000}; }},
        // The first lane's window runs from 96 below it to 159 above.
        {"window edges", [&](int lane) { return std::uint16_t(lane == 0 ? 40000 : lane % 2 ? 40000 - 96 : 40000 + 159); }},
        {"just outside", [&](int lane) { return std::uint16_t(lane == 0 ? 40000 : lane % 2 ? 40000 - 97 : 40000 + 160); }},
        {"two windows", [&](int lane) { return around(lane < 20 ? 100 : 50000, 20, 20); }},
        {"past the end", [&](int lane) { return lane ? around(65500, 40, 100) : std::uint16_t{65500}; }},
        {"below zero", [&](int lane) { return around(lane ? 30 : 0, 60, 60); }},
        {"scattered", [&](int) { return static_cast<std::uint16_t>(random()); }},
        {"three clusters", [&](int lane) { return around(lane % 3 * 20000, 5, 5); }},
    };
    // Each case runs 20 times with fresh random indexes. The ASSERT stops at the first wrong lane
    // and names the case, the lane and the index.
    for (const Case& c : cases)
        for (int repeat = 0; repeat < 20; ++repeat) {
            std::uint16_t index[32];
            std::int16_t out[32];
            for (int lane = 0; lane < 32; ++lane) index[lane] = c.index(lane);
            readWords(words, table, index, out);
            for (int lane = 0; lane < 32; ++lane)
                ASSERT_EQ(out[lane], table[index[lane]]) << c.name << ", lane " << lane << ", index " << index[lane];
        }
}

}  // namespace
QEL_AVX512_WARNINGS_END
#endif
