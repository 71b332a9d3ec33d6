// The plasma wave tables and the shared wave machinery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plasma/kernels/waves_avx2.h"
#include "tests/support/plasma_rules.h"

namespace {

TEST(WaveTables, ListedEntries) {
    const auto& sin = tables().sin;
    const auto& cos = tables().cos;
    struct Entry { int index; std::int32_t value; };
    const Entry sinEntries[] = {{0, -214},     {1, -212},     {2, -211},     {3, -209},
                                {81, -1},      {82, 1},       {128, 137},    {256, 214},
                                {65532, -221}, {65533, -219}, {65534, -217}, {65535, -216}};
    for (const Entry& e : sinEntries) EXPECT_EQ(sin[e.index], e.value) << "sin " << e.index;
    for (int i = 203; i <= 216; ++i) EXPECT_EQ(sin[i], 254) << i;
    for (int i = 459; i <= 472; ++i) EXPECT_EQ(sin[i], -254) << i;
    const Entry cosEntries[] = {{0, 137},     {1, 140},     {2, 143},     {3, 145},
                                {65532, 127}, {65533, 129}, {65534, 132}, {65535, 135}};
    for (const Entry& e : cosEntries) EXPECT_EQ(cos[e.index], e.value) << "cos " << e.index;

    // The sine-only build gives the same sine table.
    std::vector<std::int32_t> sinOnly(kWaveTableSize);
    buildSinTable(sinOnly.data());
    EXPECT_EQ(sinOnly, sin);
}

TEST(WaveTables, Invariants) {
    const auto& sin = tables().sin;
    const auto& cos = tables().cos;
    for (const auto* pTable : {&sin, &cos}) {
        const auto& t = *pTable;
        for (int period = 0; period < 128; ++period) {
            int top = 0, bottom = 0;
            for (int i = period * 512; i < (period + 1) * 512; ++i) {
                ASSERT_GE(t[i], -254) << i;
                ASSERT_LE(t[i], 254) << i;
                ASSERT_NE(t[i], 0) << i;
                top += t[i] == 254;
                bottom += t[i] == -254;
            }
            EXPECT_EQ(top, 14) << period;
            EXPECT_EQ(bottom, 14) << period;
        }
        // Indexes taken modulo 65536 check the identities across the wrap.
        for (int i = 0; i < kWaveTableSize; ++i) {
            ASSERT_EQ(t[(i + 512) & 0xFFFF], t[i]) << i;
            ASSERT_EQ(t[(i + 256) & 0xFFFF], -t[i]) << i;
        }
    }
    for (int i = 0; i < kWaveTableSize; ++i) ASSERT_EQ(cos[i], sin[(i + 128) & 0xFFFF]) << i;
    // Each table turns positive where the vector kernels start its half period.
    for (int i = 0; i < 256; ++i) {
        EXPECT_GT(sin[kSinRise + i], 0) << i;
        EXPECT_GT(cos[kCosRise + i], 0) << i;
    }
}

#if QEL_AVX_KERNELS
// Three pairs of registers of sixteen words, read at once as the kernels read them.
QEL_TARGET_AVX2 void readHalfWave(const plasma_avx2::HalfWave& wave, const std::uint16_t (&index)[96],
                                  std::int16_t (&value)[96]) {
    __m256i a[3], b[3], valueA[3], valueB[3];
    for (int n = 0; n < 3; ++n) {
        a[n] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 32 * n));
        b[n] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 32 * n + 16));
    }
    wave.words(a, b, valueA, valueB);
    for (int n = 0; n < 3; ++n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + 32 * n), valueA[n]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + 32 * n + 16), valueB[n]);
    }
}

// The AVX2 kernels' half-period reads give every entry of both tables, from
// any word of a register, whatever the index's low seven bits hold.
TEST(WaveTables, HalfWaveAvx2ReadsEveryEntry) {
    if (!cpuRuns(KernelLevel::avx2)) GTEST_SKIP() << "no AVX2";
    std::uint32_t seed = 7;
    for (const auto* pTable : {&tables().sin, &tables().cos}) {
        const std::int32_t rise = pTable == &tables().sin ? kSinRise : kCosRise;
        plasma_avx2::HalfWave wave;
        wave.fill(pTable->data(), rise);
        for (int first = 0; first < 512 * 3; first += 96) {
            std::uint16_t index[96];
            std::int16_t value[96];
            for (int k = 0; k < 96; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Every i three times over, in another word each time; bit 0 keeps the word from 0.
                const std::uint32_t i = (first + 37 * k % 96) % 512;
                index[k] = static_cast<std::uint16_t>(i << 7 | ((seed >> 16) & 0x7F) | 1u);
            }
            readHalfWave(wave, index, value);
            for (int k = 0; k < 96; ++k)
                ASSERT_EQ(value[k], (*pTable)[(rise + (index[k] >> 7)) % 512]) << "word " << k << ", i " << (index[k] >> 7);
        }
    }
}
#endif

TEST(WaveMachinery, AccumulatorAdvance) {
    struct Case { float step; float afterOne; std::int32_t phaseOne; float afterTwo; };
    const Case cases[] = {
        {0.5f, 0.0f, 0, 0.0f},
        {0.0f, 1.0f, 64, 2.0f},
        {1.0f, -1.0f, -64, -2.0f},
    };
    for (const Case& c : cases) {
        const float one = advanceAccumulator(0.0f, c.step);
        EXPECT_EQ(one, c.afterOne) << c.step;
        EXPECT_EQ(phaseOf(one), c.phaseOne) << c.step;
        EXPECT_EQ(advanceAccumulator(one, c.step), c.afterTwo) << c.step;
    }

    // At 2^24 a whole step falls halfway between neighbours and rounds back.
    float rot = 0.0f;
    for (int frame = 0; frame < (1 << 24); ++frame) rot = advanceAccumulator(rot, 0.0f);
    EXPECT_EQ(rot, 16777216.0f);
    EXPECT_EQ(advanceAccumulator(rot, 0.0f), 16777216.0f);
    EXPECT_EQ(phaseOf(rot), 1073741824);
    EXPECT_EQ(advanceAccumulator(-16777216.0f, 1.0f), -16777216.0f);

    // A NaN step leaves the accumulator where it was.
    EXPECT_EQ(advanceAccumulator(3.5f, std::numeric_limits<float>::quiet_NaN()), 3.5f);
}

TEST(WaveMachinery, SinMods) {
    struct Case { std::int32_t sm; bool chain; Waves expected; };
    const Case cases[] = {
        {9, true, {39, -8, -7}},     // square, then the chain from the squared w1
        {9, false, {39, -50, 200}},  // variations that ignore bit 8
        {8, false, {100, -50, 200}},
        {8, true, {100, -20, -16}},   // arithmetic shifts round down
        {15, true, {39, 9, 156}},    // squares take precedence over the chain
        {7, false, {39, 9, 156}},
        {16, true, {100, -50, 200}},
        {0, true, {100, -50, 200}},
    };
    for (const Case& c : cases) {
        const Waves w = applySinMods({100, -50, 200}, c.sm, c.chain);
        EXPECT_EQ(w.w1, c.expected.w1) << c.sm << c.chain;
        EXPECT_EQ(w.w2, c.expected.w2) << c.sm << c.chain;
        EXPECT_EQ(w.w3, c.expected.w3) << c.sm << c.chain;
    }
}

TEST(WaveMachinery, LookupMasksNegativePhasesAndReplacesZeroCoordinates) {
    const auto& sin = tables().sin;
    WaveFrame frame{};
    frame.phase[0] = -1;
    frame.phase[1] = -64;
    frame.phase[2] = 5;
    frame.D[0] = frame.D[1] = frame.D[2] = 51;
    const WaveLookup lookup = makeWaveLookup(frame, sin.data(), false);
    // X = Y = 1: every product is 51, below one table step.
    const Waves w = lookup.at(0, 0);
    EXPECT_EQ(w.w1, sin[65535]);
    EXPECT_EQ(w.w2, sin[65472]);
    EXPECT_EQ(w.w3, sin[5]);
    const Waves one = lookup.at(1, 1);
    EXPECT_EQ(one.w1, w.w1);
    EXPECT_EQ(one.w2, w.w2);
    EXPECT_EQ(one.w3, w.w3);
}

}  // namespace
