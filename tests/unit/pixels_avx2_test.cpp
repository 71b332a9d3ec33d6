// The AVX2 building blocks the renderers' kernels share.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "framework/kernels/pixels_avx2.h"

#if QEL_AVX_KERNELS
namespace {

// Loads eight pixels of Bpp bytes into eight 32-bit lanes, then copies out both the lanes and
// maxOfThree's per-lane result before storing the pixels back. checkPixels can then compare all
// three against plain byte arithmetic.
template <int Bpp>
QEL_TARGET_AVX2 void roundTrip(const std::uint8_t* pIn, std::uint8_t* pOut, std::uint32_t* pLanes,
                               std::uint32_t* pMax) {
    const __m256i pixels = avx2::loadPixels<Bpp>(pIn);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pLanes), pixels);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pMax), avx2::maxOfThree(pixels));
    avx2::storePixels<Bpp>(pOut, pixels);
}

// One eight-lane call of avx2::divideBy3. The test checks it against C++ `/`, which truncates
// toward zero, so -4 gives -1, not -2.
QEL_TARGET_AVX2 void divide(const std::int32_t* pIn, std::int32_t* pOut) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), avx2::divideBy3(x));
}

template <int Bpp>
void checkPixels() {
    // 8 pixels between guard bytes that must stay untouched.
    std::vector<std::uint8_t> in(8 * Bpp + 16, 0xEE), out(8 * Bpp + 16, 0x11);
    // 29 is odd, so i x 29 + 3 gives 8 x Bpp different bytes, and a byte moved to the wrong place
    // shows.
    for (int i = 0; i < 8 * Bpp; ++i) in[8 + i] = static_cast<std::uint8_t>(i * 29 + 3);
    std::uint32_t lanes[8], max[8];
    roundTrip<Bpp>(in.data() + 8, out.data() + 8, lanes, max);
    for (int p = 0; p < 8; ++p) {
        const std::uint8_t* px = &in[8 + p * Bpp];
        // Bytes are packed low first. Pixel 0 holds 3, 32 and 61, so its lane is 0x003D2003, and
        // with Bpp 4 its fourth byte, 90, makes it 0x5A3D2003.
        std::uint32_t expected = px[0] | px[1] << 8 | px[2] << 16;
        if (Bpp == 4) expected |= static_cast<std::uint32_t>(px[3]) << 24;
        EXPECT_EQ(lanes[p], expected) << p;
        EXPECT_EQ(max[p], std::max({px[0], px[1], px[2]})) << p;
    }
    // The 8 guard bytes on each side must stay 0x11, so the store must write exactly 8 x Bpp
    // bytes, even when three-byte pixels fill only 24 of a register's 32 bytes.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0x11);
    for (int i = 0; i < 8 * Bpp; ++i) EXPECT_EQ(out[8 + i], in[8 + i]);
    for (int i = 8 + 8 * Bpp; i < 16 + 8 * Bpp; ++i) EXPECT_EQ(out[i], 0x11);
}

TEST(PixelsAvx2, LoadStoreAndBrightestByte) {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    checkPixels<3>();
    checkPixels<4>();
}

TEST(PixelsAvx2, DivisionByThreeTruncatesTowardZero) {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    // INT_MIN and INT_MAX sit at the ends, where a product that is too narrow would overflow.
    // INT_MIN / 3 is -715827882.
    const std::int32_t values[] = {0, 1, 2, 3, -1, -2, -3, -4, INT_MAX, INT_MIN, INT_MIN + 1,
                                   23269, -23269, 1 << 30, 2147483646, -2147483646};
    // Only whole groups of eight are checked, so the value count should stay a multiple of 8.
    for (std::size_t i = 0; i + 8 <= std::size(values); i += 8) {
        std::int32_t out[8];
        divide(values + i, out);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], values[i + k] / 3) << values[i + k];
    }
}

}  // namespace
#endif
