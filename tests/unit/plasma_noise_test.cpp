// The plasma-noise renderers from inside: the tables, the frame values, the
// pixel rules and the frame step of both variations.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "framework/numeric.h"
#include "framework/wave_steps.h"
#include "plasma_noise/noise_renderer.h"

namespace {

// The length shared by the noise, walk and walk-index tables.
constexpr std::int32_t kSize = kNoiseTableSize;

// The catalogue's defaults; the host suite checks the libraries serve these.
constexpr float kStorm1Defaults[13] = {0.53f, 0.58f, 0.55f, 0.43f, 0.23f, 0.5f, 0.1f,
                                       0.08f, 0.38f, 1.0f,  0.31f, 0.73f, 0.18f};
constexpr float kStorm2Defaults[13] = {0.42f, 0.56f, 0.55f, 0.52f, 0.2f,  0.23f, 0.25f,
                                       0.16f, 0.03f, 0.34f, 0.89f, 0.65f, 0.0f};

// Holds 13 parameter values filled from a defaults array. set returns *this, so calls chain, as in
// p.set(a, x).set(b, y).
struct Params {
    ParamValue values[13]{};
    explicit Params(const float (&defaults)[13]) {
        for (int i = 0; i < 13; ++i) values[i].value = defaults[i];
    }
    Params& set(std::uint32_t index, float value) {
        values[index].value = value;
        return *this;
    }
};

// Copies of a renderer's three tables, so whole tables can be compared with the defaulted
// member-wise ==.
struct Tables {
    std::vector<std::int32_t> noise, walkIndex;
    std::vector<double> walk;
    template <class R>
    static Tables of(const R& r) {
        return {{r.fNoiseTable, r.fNoiseTable + kSize},
                {r.fWalkIndexTable, r.fWalkIndexTable + kSize},
                {r.fWalkTable, r.fWalkTable + kSize}};
    }
    bool operator==(const Tables&) const = default;
};

// A renderer made and released as instantiate and deInstantiate do.
template <class R>
struct Made {
    // Value-initialised before createRenderer sees it. EXPECT records a failed creation without
    // leaving the constructor.
    R r{};
    Made() { EXPECT_TRUE(createRenderer(r)); }
    ~Made() { releaseRenderer(r); }
    // Copying is deleted, because a copy's destructor would call releaseRenderer a second time on
    // the same renderer's contents.
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
};

// Draws one frame through the renderer as the framework would.
template <class R>
void drawFrame(R& r, const Params& params, std::vector<std::uint8_t>& input, std::int32_t width,
               std::int32_t height, std::int32_t bpp, std::vector<std::uint8_t>* pEffect = nullptr) {
    // Used only when the caller wants no output back. The effect is filled with 0xEE first, so any
    // byte the draw skips shows.
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& effect = pEffect != nullptr ? *pEffect : local;
    effect.assign(input.size(), 0xEE);
    const EffectFrame frame{params.values, input.data(), effect.data(), width, height, bpp};
    drawEffect(r, frame);
}

// --- tables ----------------------------------------------------------------------

void expectTableProperties(const Tables& t) {
    // Each entry is checked together with its mirror m. walk must be antisymmetric, and walkIndex
    // must be trunc(walk x 1024) + 1024. Because truncation is symmetric about zero, mirrored
    // indexes sum to 2048: walk 0.5 gives 1536 and -0.5 gives 512.
    for (std::int32_t i = 0; i < kSize; ++i) {
        const std::int32_t m = kSize - 1 - i;
        ASSERT_EQ(t.walk[m], -t.walk[i]) << i;
        ASSERT_EQ(t.walkIndex[i] + t.walkIndex[m], 2048) << i;
        ASSERT_EQ(t.walkIndex[i], truncToInt32(t.walk[i] * 1024.0) + 1024) << i;
        ASSERT_TRUE(t.walk[i] >= -1.0 && t.walk[i] <= 1.0) << i;
        ASSERT_TRUE(t.noise[i] >= -255 && t.noise[i] <= 255) << i;
    }
}

TEST(NoiseTables, CreationBuildsForSeedCode1000) {
    Made<NoiseRenderer1> made;
    const NoiseRenderer1& r = made.r;
    EXPECT_EQ(r.fSeedCode, 1000);
    // The bits are compared because == would also accept -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fRot1), 0u);  // +0.0
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fRot2), 0u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fRot3), 0u);
    const Tables created = Tables::of(r);
    expectTableProperties(created);

    std::vector<std::int32_t> noise(kSize), walkIndex(kSize);
    std::vector<double> walk(kSize);
    // The creation tables must equal a fresh build for seed code 1000 with the instantiate
    // divisors.
    buildNoiseTables(noise.data(), walk.data(), walkIndex.data(), 1000, gInstantiateWalkDivisors);
    EXPECT_EQ(created, (Tables{noise, walkIndex, walk}));
}

TEST(NoiseTables, PropertiesHoldForOtherSeedsAndTheRebuildDivisors) {
    std::vector<std::int32_t> noise(kSize), walkIndex(kSize);
    std::vector<double> walk(kSize);
    // Other seed codes, including 0 and 999, must keep the same table properties under the rebuild
    // divisors.
    for (std::int32_t code : {0, 1, 310, 999}) {
        SCOPED_TRACE(code);
        buildNoiseTables(noise.data(), walk.data(), walkIndex.data(), code, gRebuildWalkDivisors);
        expectTableProperties({noise, walkIndex, walk});
    }
}

// The first draws, followed by hand through the generator the tables are
// defined with: seed = seed x 214013 + 2531011, draw = (seed >> 16) & 0x7FFF.
TEST(NoiseTables, SeedingFirstDrawAndReseeds) {
    // Models the generator: state times 214013 plus 2531011, modulo 2^32. The draw is the 15 bits
    // from bit 16 upward, scaled to the range 0 to 1.
    struct Lcg {
        std::uint32_t state;
        double draw() {
            state = state * 214013u + 2531011u;
            return ((state >> 16) & 0x7FFF) / 32767.0;
        }
    };
    // Pairs of a seed code and the generator state it must start from. In these three cases the
    // state is the code squared.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{1000, 1000000u}, {0, 0u}, {7, 49u}};
    std::vector<std::int32_t> noise(kSize), walkIndex(kSize);
    std::vector<double> walk(kSize);
    for (const auto& [code, seed] : cases) {
        SCOPED_TRACE(code);
        buildNoiseTables(noise.data(), walk.data(), walkIndex.data(), code, gRebuildWalkDivisors);
        Lcg lcg{seed};
        // The first draw J is multiplied by 65536 and truncated to reseed. Walk entry 0 is the
        // next draw, d0, which reseeds again at d0 x 4096. Entry 1 steps on by d1, but if that
        // passes 1.0 it jumps to -d1.
        const double j = lcg.draw();
        lcg.state = static_cast<std::uint32_t>(j * 65536.0);
        const double d0 = lcg.draw();
        lcg.state = static_cast<std::uint32_t>(d0 * 4096.0);
        const double d1 = lcg.draw();
        EXPECT_EQ(walk[0], d0);
        EXPECT_EQ(walk[1], d0 + d1 > 1.0 ? -d1 : d0 + d1);

        // The curve, octave by octave from the start phases J x factor, each
        // phase moved on by walk / divisor + pi / 2^(7+k) after every entry.
        double phase[8];
        // Each octave starts at J times its phase factor.
        for (int k = 0; k < 8; ++k) phase[k] = j * gNoisePhaseFactors[k];
        for (std::int32_t e = 0; e < kSize; ++e) {
            // Octave 0 has weight 128 and octaves 1 to 5 have weights 64 down to 4. Octave 6 is
            // added twice with weight 1 and octave 7 once. The static_cast truncates the sum
            // toward zero.
            double sum = 128.0 * std::sin(phase[0]);
            for (int k = 1; k < 6; ++k) sum = sum + std::ldexp(128.0, -k) * std::sin(phase[k]);
            sum = sum + std::sin(phase[6]);
            sum = sum + std::sin(phase[6]);
            sum = sum + std::sin(phase[7]);
            ASSERT_EQ(noise[e], static_cast<std::int32_t>(sum)) << e;
            // After each entry every phase moves by walk[e] divided by its divisor, plus pi / 2^(8
            // + k), for example pi / 256 for octave 0.
            for (int k = 0; k < 8; ++k)
                phase[k] = phase[k] + (walk[e] / gRebuildWalkDivisors[k] + std::ldexp(std::numbers::pi, -(8 + k)));
        }
    }
    // Seed code 0 seeds 0: the first draw is 38, the first reseed 76.
    buildNoiseTables(noise.data(), walk.data(), walkIndex.data(), 0, gRebuildWalkDivisors);
    // State 0 gives 2531011, whose bits from 16 up are 38. The reseed is trunc(38 / 32767 x 65536)
    // = 76. Then 76 x 214013 + 2531011 = 18795999, whose bits from 16 up are 286.
    EXPECT_EQ(walk[0], 286 / 32767.0);
}

TEST(NoiseTables, WalkJumpsPastTheBoundsAndStaysOnThem) {
    // The walk moves by direction x draw. 0.95 + 0.2 passes 1, so it jumps to -0.2 and turns the
    // direction down. -0.9 - 0.15 passes -1, so it jumps to +0.15 and turns up. Landing exactly on
    // 1.0 or -1.0 keeps both the value and the direction.
    struct Case { double walk, direction, draw, walkAfter, directionAfter; };
    const Case cases[] = {
        {0.95, 1.0, 0.2, -0.2, -1.0},  // a jump, not a reflection to 0.85
        {0.0, 1.0, 1.0, 1.0, 1.0},     // exactly 1.0 stays
        {-0.9, -1.0, 0.15, 0.15, 1.0},
        {-0.5, -1.0, 0.5, -1.0, -1.0},
        {0.3, -1.0, 0.2, 0.3 - 0.2, -1.0},
    };
    for (const Case& c : cases) {
        double walk = c.walk, direction = c.direction;
        advanceWalk(walk, direction, c.draw);
        EXPECT_EQ(walk, c.walkAfter) << c.walk << " " << c.draw;
        EXPECT_EQ(direction, c.directionAfter) << c.walk << " " << c.draw;
    }
}

TEST(NoiseTables, SameSeedSameTablesWhateverRanBefore) {
    Made<NoiseRenderer1> first;
    const Tables created = Tables::of(first.r);
    // Build 310 once on the first renderer as the reference for the second renderer's build
    // further down.
    buildNoiseTables(first.r, 310, gRebuildWalkDivisors);
    const Tables built310 = Tables::of(first.r);

    // Another instance's builds and the C library's generator in between.
    Made<NoiseRenderer2> second;
    // Builds on another instance, and draws from the C library's generator, must not change what a
    // later build gives. So a build depends only on its code and divisors.
    buildNoiseTables(second.r, 555, gRebuildWalkDivisors);
    std::srand(12345);
    (void)std::rand();
    buildNoiseTables(first.r, 1000, gInstantiateWalkDivisors);
    EXPECT_EQ(Tables::of(first.r), created);
    buildNoiseTables(second.r, 310, gRebuildWalkDivisors);
    EXPECT_EQ(Tables::of(second.r), built310);

    // Two builds at once on two threads.
    std::thread other([&] { buildNoiseTables(second.r, 1000, gInstantiateWalkDivisors); });
    buildNoiseTables(first.r, 1000, gInstantiateWalkDivisors);
    other.join();
    EXPECT_EQ(Tables::of(first.r), created);
    EXPECT_EQ(Tables::of(second.r), created);
}

// The bytes the AVX2 pass reads its noise from, every entry and past the end,
// where the table starts over.
TEST(NoiseTables, BytesHoldEveryEntryRepeatedPastTheEnd) {
    Made<NoiseRenderer1> made;
    // fNoiseBytes holds three runs of kNoiseBytesEntries each: low bytes, step bytes, then sign
    // bits packed eight per byte.
    const std::int32_t* T = made.r.fNoiseTable;
    const std::uint8_t* pLow = made.r.fNoiseBytes;
    const std::uint8_t* pSteps = pLow + kNoiseBytesEntries;
    const std::uint8_t* pSigns = pLow + 2 * kNoiseBytesEntries;
    for (std::int32_t i = 0; i < kNoiseBytesEntries; ++i) {
        // Entry i repeats table entry i modulo the table size. Its step byte is the low byte of
        // value XOR the entry 16 before, which wraps, so entry 0 pairs with entry kSize - 16.
        const std::int32_t value = T[i % kNoiseTableSize];
        const std::int32_t before = T[(i + kNoiseTableSize - 16) % kNoiseTableSize];
        ASSERT_EQ(pLow[i], value & 0xFF) << i;
        ASSERT_EQ(pSteps[i], (value ^ before) & 0xFF) << i;
        ASSERT_EQ((pSigns[i / 8] >> (i % 8)) & 1, value < 0 ? 1 : 0) << i;
    }
}

// A rebuild for the same code with the other divisors must leave walk and walkIndex unchanged and
// change only the noise. It writes in place, so the table pointers stay the same, and it does not
// touch fSeedCode.
TEST(NoiseTables, RebuildDivisorsChangeOnlyTheNoiseAndKeepThePointers) {
    Made<NoiseRenderer1> made;
    NoiseRenderer1& r = made.r;
    const Tables created = Tables::of(r);
    const auto* pNoise = r.fNoiseTable;
    const auto* pWalk = r.fWalkTable;
    const auto* pWalkIndex = r.fWalkIndexTable;
    buildNoiseTables(r, 1000, gRebuildWalkDivisors);
    const Tables rebuilt = Tables::of(r);
    EXPECT_EQ(rebuilt.walk, created.walk);
    EXPECT_EQ(rebuilt.walkIndex, created.walkIndex);
    EXPECT_NE(rebuilt.noise, created.noise);
    EXPECT_EQ(r.fNoiseTable, pNoise);
    EXPECT_EQ(r.fWalkTable, pWalk);
    EXPECT_EQ(r.fWalkIndexTable, pWalkIndex);
    EXPECT_EQ(r.fSeedCode, 1000);  // the build leaves the seed code to its caller
}

// --- per-frame values ---------------------------------------------------------------

TEST(NoiseFrame, ValuesAtTheDefaultsOnTheFirstFrame) {
    // Each case holds the integer frame values expected from one catalogue default set on the
    // first frame.
    struct Case {
        const float* defaults;
        bool hasBleed;
        std::int32_t seedCode, A[3], F, m[3], K[3], D[3], ZX, ZY, F8, ZXF, ZYF, SM, amount;
    };
    const Case cases[] = {
        {kStorm1Defaults, true, 310, {-10, -6, 8}, 7560, {1351, 2457, 819},
         {125298, 227877, 75959}, {8, 4, 13}, 327, 1556, 60480, 19776960, 94106880, 16, 186},
        {kStorm2Defaults, false, 890, {-7, -6, -2}, 6240, {1228, 1351, 1433},
         {94005, 103420, 109698}, {11, 10, 9}, 655, 122, 49920, 32697600, 6090240, 5, 165},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seedCode);
        ParamValue p[13]{};
        for (int i = 0; i < 13; ++i) p[i].value = c.defaults[i];
        EXPECT_EQ(seedCodeFromParameter(p[kRandomSeed].value), c.seedCode);
        // A first frame steps each accumulator once from 0. Rot step 0.58 gives (0.5 - 0.58) x 2 =
        // -0.16.
        const float rot1 = advanceAccumulator(0.0f, p[kRotStep1].value);
        const float rot2 = advanceAccumulator(0.0f, p[kRotStep2].value);
        const float rot3 = advanceAccumulator(0.0f, p[kRotStep3].value);
        const NoiseFrameValues v = noiseFrameValues(p, rot1, rot2, rot3, c.hasBleed);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(v.A[k], c.A[k]) << k;
            EXPECT_EQ(v.m[k], c.m[k]) << k;
            EXPECT_EQ(v.K[k], c.K[k]) << k;
            EXPECT_EQ(v.D[k], c.D[k]) << k;
        }
        EXPECT_EQ(v.F, c.F);
        EXPECT_EQ(v.ZX, c.ZX);
        EXPECT_EQ(v.ZY, c.ZY);
        EXPECT_EQ(v.F8, c.F8);
        EXPECT_EQ(v.ZXF, c.ZXF);
        EXPECT_EQ(v.ZYF, c.ZYF);
        EXPECT_EQ(v.SM, c.SM);
        // Neither default set turns Bleed on. Storm 1's Bleed is off, and Storm 2 is built without
        // Bleed.
        EXPECT_FALSE(v.bleed);
        EXPECT_EQ(amountFromParameter(p[kBlend].value), c.amount);
    }
}

// The code is value x 1000, worked in float and truncated. 0.251f x 1000 rounds to the float just
// below 251 and gives 250. 0.3109 truncates to 310, and NaN gives 0.
TEST(NoiseFrame, SeedCodeIsTheSinglePrecisionProduct) {
    const std::pair<float, std::int32_t> cases[] = {
        {0.57f, 570}, {0.89f, 890}, {0.31f, 310}, {0.251f, 250}, {0.253f, 252}, {0.502f, 501},
        {0.506f, 505}, {0.511f, 510}, {0.0f, 0}, {1.0f, 1000}, {0.3101f, 310}, {0.3109f, 310},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [value, code] : cases) EXPECT_EQ(seedCodeFromParameter(value), code) << value;
    // Every other setting n/1000 gives n.
    for (int n = 0; n <= 1000; ++n) {
        if (n == 251 || n == 253 || n == 502 || n == 506 || n == 511) continue;
        EXPECT_EQ(seedCodeFromParameter(static_cast<float>(n / 1000.0)), n) << n;
    }
}

TEST(NoiseFrame, SinModsBitsAndBleed) {
    // SM is Sin Mods x 16, truncated: 0.34 gives 5.44, so 5, and 0.06 gives 0. Bit k of SM decides
    // whether term k is squared.
    const std::pair<float, std::int32_t> sinMods[] = {
        {0.0625f, 1}, {0.125f, 2}, {0.25f, 4}, {0.4375f, 7}, {0.5f, 8}, {1.0f, 16}, {0.34f, 5},
        {0.9375f, 15}, {0.06f, 0},
    };
    for (const auto& [value, sm] : sinMods) {
        const Params p = Params(kStorm1Defaults).set(kSinMods, value);
        EXPECT_EQ(noiseFrameValues(p.values, 0, 0, 0, true).SM, sm) << value;
    }
    // Bleed is on only strictly above 0.5. NaN leaves it off, and a renderer without Bleed is
    // always off.
    const std::pair<float, bool> bleeds[] = {
        {0.5f, false}, {std::nextafter(0.5f, 1.0f), true}, {1.0f, true}, {0.18f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& [value, bleed] : bleeds) {
        const Params p = Params(kStorm1Defaults).set(kBleed, value);
        EXPECT_EQ(noiseFrameValues(p.values, 0, 0, 0, true).bleed, bleed) << value;
        EXPECT_FALSE(noiseFrameValues(p.values, 0, 0, 0, false).bleed);  // variation 2 has none
    }
}

TEST(NoiseFrame, AccumulatorSteps) {
    // Each step adds (0.5 - step) x 2. At plus or minus 2^24 the float spacing is 2, so a step of
    // 1 rounds away and the value stays. A NaN step leaves the accumulator still.
    EXPECT_EQ(advanceAccumulator(3.25f, 0.5f), 3.25f);
    EXPECT_EQ(advanceAccumulator(3.25f, 0.0f), 4.25f);
    EXPECT_EQ(advanceAccumulator(3.25f, 1.0f), 2.25f);
    EXPECT_EQ(advanceAccumulator(16777216.0f, 0.0f), 16777216.0f);  // 2^24 stays
    EXPECT_EQ(advanceAccumulator(-16777216.0f, 1.0f), -16777216.0f);
    EXPECT_EQ(advanceAccumulator(3.25f, std::numeric_limits<float>::quiet_NaN()), 3.25f);
    const float rot = advanceAccumulator(0.0f, 0.58f);
    EXPECT_EQ(rot, (0.5f - 0.58f) * 2.0f);
}

TEST(NoiseFrame, NaNParametersGiveDefinedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With every parameter and accumulator NaN, every integer frame value must come out 0.
    const float allNaN[13] = {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    const Params p(allNaN);
    const NoiseFrameValues v = noiseFrameValues(p.values, nan, nan, nan, true);
    EXPECT_EQ(v.F, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(v.A[k], 0);
        EXPECT_EQ(v.m[k], 0);
        EXPECT_EQ(v.K[k], 0);
        EXPECT_EQ(v.D[k], 0);  // no division by K = 0
    }
    EXPECT_EQ(v.SM, 0);
    EXPECT_FALSE(v.bleed);

    // A NaN "Freq Temp" alone: K is 0 whatever Mul says.
    const Params freq = Params(kStorm2Defaults).set(kFreqTemp, nan);
    EXPECT_EQ(noiseFrameValues(freq.values, 0, 0, 0, false).D[1], 0);

    // Whole frames draw (the sanitizers watch the indexes) and seed code 0 is built.
    Made<NoiseRenderer1> made1;
    Made<NoiseRenderer2> made2;
    // 6 x 4 pixels of 4 bytes, with bytes i x 29 wrapped to 8 bits.
    std::vector<std::uint8_t> input(6 * 4 * 4, 0);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 29);
    drawFrame(made1.r, p, input, 6, 4, 4);
    drawFrame(made2.r, p, input, 6, 4, 4);
    // A NaN Random Seed gives seed code 0, and both renderers build tables for it.
    EXPECT_EQ(made1.r.fSeedCode, 0);
    EXPECT_EQ(made2.r.fSeedCode, 0);
    EXPECT_EQ(made1.r.fRot1, 0.0f);  // a NaN step holds the accumulator still
}

// --- pixel rules --------------------------------------------------------------------

TEST(NoisePixel, MultiplyAndAddRules) {
    struct Case { int b, intensity, multiplied, added; };
    // Multiply is min(b x I / 256, 255), and add is (b + I) mod 256. For 100 and 300: 30000 / 256
    // = 117, and 400 - 256 = 144. For 9 and 1020: 9180 / 256 = 35, and 1029 mod 256 = 5.
    const Case cases[] = {
        {100, 300, 117, 144}, {255, 300, 255, 43}, {0, 700, 0, 188}, {77, 0, 0, 77},
        {77, 256, 77, 77},    {255, 255, 254, 254}, {255, 765, 255, 252}, {200, 100, 78, 44},
        {9, 1020, 35, 5},
    };
    for (const Case& c : cases) {
        const auto b = static_cast<std::uint8_t>(c.b);
        EXPECT_EQ(multiplyByte(b, c.intensity), c.multiplied) << c.b << " " << c.intensity;
        EXPECT_EQ(addByte(b, c.intensity), c.added) << c.b << " " << c.intensity;
    }

    // The fourth byte follows the rule from its own input byte.
    const std::uint8_t pixel[4] = {10, 20, 30, 200};
    std::uint8_t out[4] = {};
    // Multiply: 10 x 300 / 256 = 11 and 200 x 300 / 256 = 234. Add: 310 - 256 = 54 and 500 - 256 =
    // 244.
    writeEffectPixel<4, false>(pixel, out, 300);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{11, 23, 35, 234}));
    writeEffectPixel<4, true>(pixel, out, 300);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{54, 64, 74, 244}));
    std::uint8_t three[4] = {1, 2, 3, 99};
    // The fourth output byte keeps its 99.
    writeEffectPixel<3, false>(pixel, three, 300);
    EXPECT_EQ(three[3], 99);  // a 3-byte pixel writes three bytes
}

TEST(NoisePixel, IndexesWrapAndMask) {
    // A negative offset: (D1 x U) >>> 10 = 5 with A1 = -10.
    EXPECT_EQ(noiseIndex(1, 5u << 10, -10), 65531u);
    // A negative U: (U >>> 2) + V lies near 2^30, and only bits 10 to 25 of
    // the wrapped product count.
    const std::uint32_t u = static_cast<std::uint32_t>(-100);
    // u is 2^32 - 100, and u >>> 2 = 1073741799, plus 1000 gives 1073742799. Three times that is
    // 3221228397. Shifted right by 10 that is 3145730 = 48 x 65536 + 2, so the masked index is 2 +
    // A2.
    EXPECT_EQ(diagonalCoordinate(u, 1000), 1073742799u);
    EXPECT_EQ(3u * diagonalCoordinate(u, 1000), 3221228397u);
    for (std::int32_t a2 : {0, -6, 5, -70000}) {
        const std::uint32_t expected = (2u + static_cast<std::uint32_t>(a2)) & 0xFFFFu;
        EXPECT_EQ(noiseIndex(3, diagonalCoordinate(u, 1000), a2), expected) << a2;
    }
    // Squares of the terms.
    EXPECT_EQ(squaredTerm(-255), 254);
    EXPECT_EQ(squaredTerm(16), 1);
    EXPECT_EQ(squaredTerm(15), 0);
}

// --- the frame step -------------------------------------------------------------------

// One effect pixel by the formulas, in 64-bit arithmetic with arithmetic
// shifts throughout (bits 10 to 25 of each product are the same either way).
std::int32_t expectedIntensity(int variation, const std::int32_t* T, const std::int32_t* W,
                               const NoiseFrameValues& v, std::int64_t x, std::int64_t y,
                               std::int64_t mx, bool* pNegativeU) {
    // Only variation 2 shifts x and y, by the table entries at A0 + x and A1 + y.
    const std::int64_t shiftX = variation == 2 ? T[(v.A[0] + x) & 0xFFFF] : 0;
    const std::int64_t shiftY = variation == 2 ? T[(v.A[1] + y) & 0xFFFF] : 0;
    // U starts at 256 x (x + brightest byte + shift). It adds the table entry at its own low 16
    // bits and the walk term (T[W[x]] x F8 + ZXF) >> 10. V is built the same way from y.
    const std::int64_t u0 = 256 * (x + mx + shiftX);
    const std::int64_t u =
        u0 + T[u0 & 0xFFFF] + ((std::int64_t{T[W[x & 0xFFFF]]} * v.F8 + v.ZXF) >> 10);
    const std::int64_t vv =
        256 * (mx + y + shiftY) + ((std::int64_t{T[W[y & 0xFFFF]]} * v.F8 + v.ZYF) >> 10);
    if (u < 0) *pNegativeU = true;
    // Three reads: D0 times U, D1 times (U >> 2 + V), and D2 times V. Each product is shifted
    // right by 10, offset by its A and masked to 16 bits.
    const std::int32_t q[3] = {T[(((v.D[0] * u) >> 10) + v.A[0]) & 0xFFFF],
                               T[(((v.D[1] * ((u >> 2) + vv)) >> 10) + v.A[1]) & 0xFFFF],
                               T[(((v.D[2] * vv) >> 10) + v.A[2]) & 0xFFFF]};
    std::int32_t f[3];
    // Bit k of SM squares term k. The intensity is the absolute value of f0 + w f1 + f2, with w =
    // 2 for variation 1 and 1 for variation 2.
    for (int k = 0; k < 3; ++k) f[k] = (v.SM >> k) & 1 ? q[k] * q[k] / 256 : q[k];
    return std::abs(f[0] + (variation == 1 ? 2 : 1) * f[1] + f[2]);
}

TEST(NoiseEffect, EveryPixelFollowsItsVariationsFormulas) {
    struct Case { int variation, bpp; float sinMods, bleed; };
    const Case cases[] = {
        {1, 3, 0.4375f, 0.0f}, {1, 4, 0.0625f, 1.0f}, {1, 4, 1.0f, 0.18f},
        {2, 4, 0.34f, 0.0f},   {2, 3, 0.0f, 0.0f},    {2, 3, 0.4375f, 1.0f},
    };
    const std::int32_t w = 40, h = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variation " << c.variation << " bpp " << c.bpp
                                        << " Sin Mods " << c.sinMods << " Bleed " << c.bleed);
        // Dark pixels near the left and top edges and no zoom offsets give negative U.
        std::vector<std::uint8_t> input(static_cast<std::size_t>(w * h * c.bpp));
        for (std::size_t i = 0; i < input.size(); ++i) {
            const std::size_t pixel = i / c.bpp;
            // The 12 left columns and the top 2 rows are dark. i % 7 keeps their brightest byte at
            // 6 or less, which with zero zoom offsets drives U below zero.
            const bool dark = pixel % w < 12 || pixel / w < 2;
            input[i] = static_cast<std::uint8_t>(dark ? i % 7 : (i * 53 + pixel * 11) & 0xFF);
        }
        Params p(c.variation == 1 ? kStorm1Defaults : kStorm2Defaults);
        p.set(kSinMods, c.sinMods).set(kBleed, c.bleed).set(kZoomOffsX, 0.0f).set(kZoomOffsY, 0.0f);
        p.set(kRotStep1, 1.0f).set(kRotStep3, 0.9f);

        // Two frames, so the offsets are not those of the first step alone.
        std::vector<std::uint8_t> effect;
        std::vector<std::int32_t> T, W;
        float rots[3];
        // Two frames are drawn, and only the second is kept. The expected values are computed from
        // the tables and accumulators as the second draw leaves them.
        auto draw = [&](auto& r) {
            drawFrame(r, p, input, w, h, c.bpp);
            drawFrame(r, p, input, w, h, c.bpp, &effect);
            T.assign(r.fNoiseTable, r.fNoiseTable + kSize);
            W.assign(r.fWalkIndexTable, r.fWalkIndexTable + kSize);
            rots[0] = r.fRot1, rots[1] = r.fRot2, rots[2] = r.fRot3;
        };
        if (c.variation == 1) {
            Made<NoiseRenderer1> made;
            draw(made.r);
        } else {
            Made<NoiseRenderer2> made;
            draw(made.r);
        }
        const NoiseFrameValues v = noiseFrameValues(p.values, rots[0], rots[1], rots[2], c.variation == 1);
        // The chosen parameters must give A0 = -128. If they do not, the expected pixels below
        // would not follow from this setup.
        ASSERT_EQ(v.A[0], -128);

        bool negativeU = false;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::size_t o = static_cast<std::size_t>((y * w + x) * c.bpp);
                // The brightest of the first three bytes. A fourth byte never counts toward it.
                const std::int64_t mx = std::max({input[o], input[o + 1], input[o + 2]});
                const std::int32_t intensity = expectedIntensity(c.variation, T.data(), W.data(), v, x, y, mx, &negativeU);
                for (int i = 0; i < c.bpp; ++i) {
                    const int b = input[o + i];
                    // Bleed adds the intensity modulo 256. Otherwise the byte is multiplied by
                    // intensity / 256 and clamped at 255.
                    const int expected = v.bleed ? (b + intensity) % 256 : std::min((b * intensity) / 256, 255);
                    ASSERT_EQ(effect[o + i], expected) << "x " << x << " y " << y << " byte " << i;
                }
            }
        }
        // At least one pixel must have reached a negative U, or the wrapping path went untested.
        EXPECT_TRUE(negativeU);
    }
}

TEST(NoiseEffect, WhichFramesRebuild) {
    std::vector<std::uint8_t> input(4 * 3 * 3, 90);
    std::vector<std::int32_t> noise(kSize), walkIndex(kSize);
    std::vector<double> walk(kSize);
    // Walk entries stay between -1 and 1, so a 42 left in entry 0 proves that no rebuild ran.
    const float kMarker = 42.0;

    {  // Storm 1 defaults: the first frame rebuilds for 310; 0.3101 .. 0.3109 do not.
        Made<NoiseRenderer1> made;
        NoiseRenderer1& r = made.r;
        Params p(kStorm1Defaults);
        // The default Random Seed gives code 310. That differs from the creation code 1000, so the
        // first frame rebuilds with the rebuild divisors.
        drawFrame(r, p, input, 4, 3, 3);
        EXPECT_EQ(r.fSeedCode, 310);
        buildNoiseTables(noise.data(), walk.data(), walkIndex.data(), 310, gRebuildWalkDivisors);
        EXPECT_EQ(Tables::of(r), (Tables{noise, walkIndex, walk}));
        r.fWalkTable[0] = kMarker;  // any rebuild would overwrite it
        // 0.3101 to 0.3109 all truncate to 310, the current code, so the marker must survive.
        // 0.311 gives 311 and rebuilds.
        for (float seed : {0.3101f, 0.3102f, 0.3105f, 0.3109f}) {
            drawFrame(r, p.set(kRandomSeed, seed), input, 4, 3, 3);
            EXPECT_EQ(r.fWalkTable[0], kMarker) << seed;
        }
        drawFrame(r, p.set(kRandomSeed, 0.311f), input, 4, 3, 3);
        EXPECT_EQ(r.fSeedCode, 311);
        EXPECT_NE(r.fWalkTable[0], kMarker);
    }
    {  // Storm 2: 0.8901 rebuilds for 890, 0.8905 then does not.
        Made<NoiseRenderer2> made;
        NoiseRenderer2& r = made.r;
        Params p(kStorm2Defaults);
        // 0.8901 gives 890 and rebuilds from 1000. 0.8905 also gives 890, so it must not rebuild.
        drawFrame(r, p.set(kRandomSeed, 0.8901f), input, 4, 3, 3);
        EXPECT_EQ(r.fSeedCode, 890);
        r.fWalkTable[0] = kMarker;
        drawFrame(r, p.set(kRandomSeed, 0.8905f), input, 4, 3, 3);
        EXPECT_EQ(r.fWalkTable[0], kMarker);
    }
    {  // "Random Seed" 1.0 from the start keeps the creation tables; back to 1.0 later rebuilds.
        Made<NoiseRenderer1> made;
        NoiseRenderer1& r = made.r;
        const Tables created = Tables::of(r);
        // Code 1000 matches the creation code, so the marker survives two frames. Moving to 500
        // and back to 1000 does rebuild, now with the rebuild divisors: walk matches creation and
        // noise does not.
        Params p = Params(kStorm1Defaults).set(kRandomSeed, 1.0f);
        r.fWalkTable[0] = kMarker;
        drawFrame(r, p, input, 4, 3, 3);
        drawFrame(r, p, input, 4, 3, 3);
        EXPECT_EQ(r.fWalkTable[0], kMarker);
        r.fWalkTable[0] = created.walk[0];
        drawFrame(r, p.set(kRandomSeed, 0.5f), input, 4, 3, 3);
        drawFrame(r, p.set(kRandomSeed, 1.0f), input, 4, 3, 3);
        EXPECT_EQ(r.fSeedCode, 1000);
        const Tables back = Tables::of(r);
        EXPECT_EQ(back.walk, created.walk);
        EXPECT_NE(back.noise, created.noise);
    }
}

// A frame of zero width or zero height visits no pixel, so the guard byte stays 0x5A. It still
// rebuilds for 890 and advances each accumulator once per frame, so fRot1 is 2 x (0.5 - 0.56) x 2
// after the two frames.
TEST(NoiseEffect, EmptyFrameStillRebuildsAndAdvances) {
    Made<NoiseRenderer2> made;
    NoiseRenderer2& r = made.r;
    const Params p(kStorm2Defaults);
    std::uint8_t guard = 0x5A;
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
        const EffectFrame frame{p.values, &guard, &guard, w, h, 4};
        drawEffect(r, frame);
        EXPECT_EQ(guard, 0x5A);  // no pixel visited
    }
    EXPECT_EQ(r.fSeedCode, 890);
    EXPECT_EQ(r.fRot1, 2 * ((0.5f - 0.56f) * 2.0f));
    EXPECT_EQ(r.fRot3, 2 * ((0.5f - 0.52f) * 2.0f));
}

}  // namespace
