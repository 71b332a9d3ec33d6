// The rules of the five plasma variations: each frame's values, the pixel
// rules and the worked first frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plasma/variation1.h"
#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/variation4.h"
#include "plasma/variation5.h"
#include "tests/support/plasma_rules.h"

namespace {

namespace variation1 {

// The defaults of QelAurora1A, Limit at index 10.
using Rules1A = Variation1Rules<10>;

// Thirteen values, so Limit at index 10 is 0.0 here; WorkedFirstFrame overwrites it with 0.5 and
// 0.51 to pick the mode.
std::vector<ParamValue> aurora1ADefaults() {
    const float values[13] = {0.4f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.2f,
                              0.1f, 0.1f,   0.0f,   0.0f,   0.0f, 0.25f};
    // Sized to 13 first, so each ParamValue is value-initialised and only its value is then copied
    // in.
    std::vector<ParamValue> params(13);
    for (int i = 0; i < 13; ++i) params[i].value = values[i];
    return params;
}

// The accumulators as the worked example prints them: seven significant digits.
std::string sevenDigits(float value) {
    char text[32];
    // Without the # flag trailing zeros are dropped, which is how these expected accumulators are
    // written.
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

TEST(Variation1, FirstFrameValues) {
    const auto params = aurora1ADefaults();
    float rot1 = 0.0f, rot2 = 0.0f, rot3 = 0.0f;
    // The rotation values are passed by reference and left advanced by one frame; the string
    // checks pin them after this single call.
    const WaveFrame w = startWaveFrame<Rules1A>(rot1, rot2, rot3, params.data());
    EXPECT_EQ(sevenDigits(rot1), "-0.003999949");
    EXPECT_EQ(sevenDigits(rot2), "-0.006000042");
    EXPECT_EQ(sevenDigits(rot3), "-0.01600003");
    EXPECT_EQ(w.phase[0], 0);
    EXPECT_EQ(w.phase[1], 0);
    EXPECT_EQ(w.phase[2], -1);
    EXPECT_EQ(w.F, 7282);
    const std::int32_t m[3] = {1228, 1351, 1228}, K[3] = {109702, 120691, 109702}, D[3] = {9, 8, 9};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.m[k], m[k]) << k;
        EXPECT_EQ(w.K[k], K[k]) << k;
        EXPECT_EQ(w.D[k], D[k]) << k;
    }
    EXPECT_EQ(w.ZX, 409);
    EXPECT_EQ(w.ZY, 409);
    EXPECT_EQ(w.OX, 23268);
    EXPECT_EQ(w.OY, 23268);
    EXPECT_EQ(w.SM, 0);

    // A second call on the accumulators the first left behind: waves 1 and 2 keep phase 0 while
    // wave 3 moves from -1 to -2.
    const WaveFrame second = startWaveFrame<Rules1A>(rot1, rot2, rot3, params.data());
    EXPECT_EQ(second.phase[0], 0);
    EXPECT_EQ(second.phase[1], 0);
    EXPECT_EQ(second.phase[2], -2);
}

TEST(Variation1, ParameterRanges) {
    EXPECT_EQ(Rules1A::frequency(0.0f), 4046);
    EXPECT_EQ(Rules1A::frequency(1.0f), 12138);
    EXPECT_EQ(Rules1A::multiplier(0.0f), 409);
    EXPECT_EQ(Rules1A::multiplier(1.0f), 4505);
    // The wave numbers for the two ends of the range: 20301 gives step 51 and 670837 gives step 1.
    EXPECT_EQ(waveNumber(409, 4046), 20301);
    EXPECT_EQ(waveNumber(4505, 12138), 670837);
    EXPECT_EQ(waveStep(20301), 51);
    EXPECT_EQ(waveStep(670837), 1);
}

// With NaN in every parameter the accumulator must stay at 0, every integer frame value must come
// out 0, and waveStep(0) must return 0, so the frame ends up with zero steps.
TEST(Variation1, NaNParametersDivideByNothing) {
    std::vector<ParamValue> params(13);
    for (auto& p : params) p.value = std::numeric_limits<float>::quiet_NaN();
    float rot1 = 0.0f, rot2 = 0.0f, rot3 = 0.0f;
    const WaveFrame w = startWaveFrame<Rules1A>(rot1, rot2, rot3, params.data());
    EXPECT_EQ(rot1, 0.0f);
    EXPECT_EQ(w.F, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.phase[k], 0);
        EXPECT_EQ(w.K[k], 0);
        EXPECT_EQ(w.D[k], 0);
    }
    EXPECT_EQ(w.ZX, 0);
    EXPECT_EQ(w.SM, 0);
    EXPECT_EQ(waveStep(0), 0);
}

TEST(Variation1, PixelRule) {
    // V = 2 w1 + 2 w2 + w3, added to every byte, the fourth included.
    struct Case { Waves waves; std::uint8_t in; bool saturating; std::uint8_t out; };
    // Each case fills all four input bytes with c.in and expects all four outputs equal, so the
    // fourth byte follows the same rule. With w3 = 56, V = 56 and 200 + 56 = 256 wraps to 0; with
    // all waves 254, V = 1270 and 255 + 1270 = 1525 wraps to 1525 & 0xFF = 245.
    const Case cases[] = {
        {{0, 0, -1}, 0, true, 255},    // a negative sum saturates to 255
        {{0, 0, -1}, 0, false, 255},   // and wraps to 255
        {{0, 0, 54}, 200, true, 254},
        {{0, 0, 55}, 200, true, 255},
        {{0, 0, 55}, 200, false, 255},
        {{0, 0, 56}, 200, false, 0},
        {{0, 0, -10}, 0, false, 246},
        {{1, -1, 0}, 77, true, 77},    // V = 0 copies the byte
        {{1, -1, 0}, 77, false, 77},
        {{-254, -254, -254}, 255, true, 255},
        {{254, 254, 254}, 255, false, (255 + 1270) & 0xFF},
    };
    for (const Case& c : cases) {
        PlasmaFrame frame{};
        // The mode is set on the frame directly; writePixel takes it from the frame, not from a
        // Limit parameter.
        frame.saturating = c.saturating;
        const std::uint8_t in[4] = {c.in, c.in, c.in, c.in};
        std::uint8_t out[4] = {1, 2, 3, 4};
        // An empty point is passed; these expectations depend only on the waves, the mode and the
        // input bytes.
        Rules1A::writePixel<4>(frame, {}, c.waves, in, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out) << int(c.in) << " " << c.saturating;
    }
}

// The worked first frame at the QelAurora1A defaults, on a 128 x 64 frame,
// fourth byte included.
TEST(Variation1, WorkedFirstFrame) {
    struct Pixel { int x, y; std::uint8_t wrapped[4], saturated[4]; };
    // Each pixel gets its expected bytes for both modes; the rest of the frame is filled with 33
    // and not checked.
    const Pixel pixels[] = {
        {0, 0, {216, 50, 200, 78}, {255, 255, 255, 255}},
        {63, 32, {70, 160, 54, 188}, {70, 160, 255, 188}},
        {100, 50, {250, 84, 234, 112}, {255, 255, 255, 255}},
    };
    constexpr int kWidth = 128, kHeight = 64;
    // 0.5 must give the wrapped bytes and 0.51 the saturated ones (the choice below is limit >
    // 0.5f), so saturation begins only above 0.5.
    for (float limit : {0.5f, 0.51f}) {
        auto params = aurora1ADefaults();
        params[10].value = limit;
        std::vector<std::uint8_t> input(kWidth * kHeight * 4, 33);
        for (const Pixel& p : pixels) {
            const std::uint8_t bytes[4] = {10, 100, 250, 128};
            // Pixel (x, y) starts at byte (y x kWidth + x) x 4 of a 4-byte-per-pixel frame.
            std::copy(bytes, bytes + 4, input.begin() + (p.y * kWidth + p.x) * 4);
        }
        std::vector<std::uint8_t> effect(input.size());
        // A fresh renderer for each limit, so both passes draw the first frame; drawEffect
        // advances the rotation, so a reused renderer would draw the second frame on the later
        // pass.
        PlasmaRenderer<Rules1A> renderer{};
        ASSERT_TRUE(createRenderer(renderer));
        const EffectFrame frame{params.data(), input.data(), effect.data(), kWidth, kHeight, 4};
        drawEffect(renderer, frame);
        for (const Pixel& p : pixels) {
            const std::uint8_t* pOut = effect.data() + (p.y * kWidth + p.x) * 4;
            const std::uint8_t* expected = limit > 0.5f ? p.saturated : p.wrapped;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(pOut[i], expected[i]) << p.x << "," << p.y << " byte " << i << " limit " << limit;
        }
        releaseRenderer(renderer);
        // releaseRenderer must leave fSinTable null; this is checked after every pass.
        EXPECT_EQ(renderer.fSinTable, nullptr);
    }
}

TEST(Variation1, EmptyFrameStillAdvances) {
    const auto params = aurora1ADefaults();
    PlasmaRenderer<Rules1A> renderer{};
    ASSERT_TRUE(createRenderer(renderer));
    std::uint8_t guard = 0x5A;
    // Zero width, with input and output both pointing at one guard byte: any write would change
    // it.
    const EffectFrame frame{params.data(), &guard, &guard, 0, 3, 3};
    drawEffect(renderer, frame);
    EXPECT_EQ(guard, 0x5A);
    // The rotation still moves exactly as one startWaveFrame call from zero does in
    // FirstFrameValues.
    EXPECT_EQ(sevenDigits(renderer.fRot3), "-0.01600003");
    releaseRenderer(renderer);
}

}  // namespace variation1

namespace variations2and3 {

// The first ten parameters of QelAurora2A and QelAurora3A, then Enable Alpha
// and FX Amount.
std::vector<ParamValue> aurora2ADefaults() {
    // Twelve values, indices 0 to 11; startWaveFrame gets a pointer and no count, so the rules
    // must read no further.
    return paramsOf({0.2f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.5f, 0.1f, 0.1f, 0.0f, 0.0f, 0.25f});
}
std::vector<ParamValue> aurora3ADefaults() {
    return paramsOf({0.48f, 0.47f, 0.53f, 0.55f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f, 0.0f, 0.25f});
}

// Seven significant digits, trailing zeros kept, as the worked values print.
std::string sevenDigits(float value) {
    char text[32];
    // The # flag keeps trailing zeros: 0.06 prints "0.06000000" and -0.1 prints "-0.1000000".
    std::snprintf(text, sizeof text, "%#.7g", static_cast<double>(value));
    return text;
}

// One slot per wave for phase, m, K and D; SM is left out because expectFrame always requires 0.
struct Expected {
    std::int32_t phase[3];
    std::int32_t F;
    std::int32_t m[3], K[3], D[3];
    std::int32_t ZX, ZY, OX, OY;
};

// EXPECT checks report every wrong field of a frame in one run; failures name the wave as 1 to 3.
void expectFrame(const WaveFrame& w, const Expected& e) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.phase[k], e.phase[k]) << "phase " << k + 1;
        EXPECT_EQ(w.m[k], e.m[k]) << "m " << k + 1;
        EXPECT_EQ(w.K[k], e.K[k]) << "K " << k + 1;
        EXPECT_EQ(w.D[k], e.D[k]) << "D " << k + 1;
    }
    EXPECT_EQ(w.F, e.F);
    EXPECT_EQ(w.ZX, e.ZX);
    EXPECT_EQ(w.ZY, e.ZY);
    EXPECT_EQ(w.OX, e.OX);
    EXPECT_EQ(w.OY, e.OY);
    EXPECT_EQ(w.SM, 0);
}

// One pixel through a variation's rules at the frame origin: looked-up waves,
// the Sin Mods modifications as the variation honours them, the pixel rule.
template <class Rules>
std::array<std::uint8_t, 4> drawPixel(Waves looked, std::int32_t SM, std::array<std::uint8_t, 4> in) {
    // Every frame value is zero, so the point comes from row 0, column 0 and the bytes, and the
    // waves passed in decide the outcome.
    const PlasmaFrame frame{};
    typename Rules::Row row = Rules::beginRow(frame, 0);
    const typename Rules::Point point = Rules::coordinates(frame, row, 0, in.data());
    // Starts at 1, 2, 3, 4, so a byte left unwritten shows up as a mismatch.
    std::array<std::uint8_t, 4> out{1, 2, 3, 4};
    Rules::template writePixel<4>(frame, point, applySinMods(looked, SM, Rules::kChainProducts),
                                  in.data(), out.data());
    return out;
}

struct PixelCase {
    Waves looked;
    std::int32_t SM;
    std::array<std::uint8_t, 4> in, out;
};

// The draw function is a pointer so both variations share this loop; a failure names the waves, SM
// and byte.
void expectPixels(const char* what, const PixelCase* begin, const PixelCase* end,
                  std::array<std::uint8_t, 4> (*draw)(Waves, std::int32_t, std::array<std::uint8_t, 4>)) {
    for (const PixelCase* c = begin; c != end; ++c) {
        const auto out = draw(c->looked, c->SM, c->in);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(int(out[i]), int(c->out[i]))
                << what << " waves " << c->looked.w1 << "," << c->looked.w2 << "," << c->looked.w3
                << " SM " << c->SM << " byte " << i;
    }
}

TEST(Variation2, FirstFrameValues) {
    const auto params = aurora2ADefaults();
    float rot1 = 0.0f, rot2 = 0.0f, rot3 = 0.0f;
    // Fields in order: phase, F, m, K, D, then ZX, ZY, OX, OY.
    expectFrame(startWaveFrame<Variation2Rules>(rot1, rot2, rot3, params.data()),
                {{0, 0, -1}, 5664, {1228, 1351, 2457}, {85327, 93873, 170727}, {12, 11, 6},
                 409, 409, 18098, 18098});
}

TEST(Variation2, ParameterRanges) {
    EXPECT_EQ(Variation2Rules::frequency(0.0f), 4046);
    EXPECT_EQ(Variation2Rules::frequency(1.0f), 12138);
    EXPECT_EQ(Variation2Rules::multiplier(0.0f), 409);
    EXPECT_EQ(Variation2Rules::multiplier(1.0f), 4505);
    // The step runs from 51 at the lowest multiplier and frequency down to 1 at the highest.
    EXPECT_EQ(waveStep(waveNumber(409, 4046)), 51);
    EXPECT_EQ(waveStep(waveNumber(4505, 12138)), 1);
}

TEST(Variation2, PixelRuleAndSinMods) {
    const std::array<std::uint8_t, 4> bytes{200, 100, 255, 0};
    // Every case keeps the fourth output byte at the input's 0.
    const PixelCase cases[] = {
        {{100, -50, 200}, 0, bytes, {97, 48, 124, 0}},
        {{100, -50, 200}, 1, bytes, {73, 36, 94, 0}},
        {{100, -50, 200}, 7, bytes, {79, 39, 101, 0}},
        // Bit 8 is ignored: 8, 9 and 15 draw as 0, 1 and 7; 16 selects nothing.
        {{100, -50, 200}, 8, bytes, {97, 48, 124, 0}},
        {{100, -50, 200}, 9, bytes, {73, 36, 94, 0}},
        {{100, -50, 200}, 15, bytes, {79, 39, 101, 0}},
        {{100, -50, 200}, 16, bytes, {97, 48, 124, 0}},
        {{-200, -150, -100}, 0, {255, 1, 255, 1}, {224, 0, 224, 0}},  // the magnitude
        {{254, 254, 254}, 0, {255, 100, 255, 100}, {255, 148, 255, 148}},
        {{-254, -254, -254}, 7, {255, 100, 255, 100}, {255, 147, 255, 147}},  // A = 756
        {{3, -2, -1}, 0, {255, 255, 255, 255}, {0, 0, 0, 0}},
    };
    expectPixels("variation 2", std::begin(cases), std::end(cases), drawPixel<Variation2Rules>);
}

TEST(Variation3, FirstAndSecondFrameValues) {
    const auto params = aurora3ADefaults();
    float rot1 = 0.0f, rot2 = 0.0f, rot3 = 0.0f;
    expectFrame(startWaveFrame<Variation3Rules>(rot1, rot2, rot3, params.data()),
                {{3, -3, -6}, 7930, {1228, 1351, 1310}, {119466, 131432, 127443}, {8, 7, 8},
                 409, 0, 25338, 0});
    EXPECT_EQ(sevenDigits(rot1), "0.06000000");
    EXPECT_EQ(sevenDigits(rot2), "-0.05999994");
    EXPECT_EQ(sevenDigits(rot3), "-0.1000000");

    // The rotation left by the first call carries into this one; phases move from 3, -3, -6 to 7,
    // -7, -12.
    const WaveFrame second = startWaveFrame<Variation3Rules>(rot1, rot2, rot3, params.data());
    EXPECT_EQ(second.phase[0], 7);
    EXPECT_EQ(second.phase[1], -7);
    EXPECT_EQ(second.phase[2], -12);
}

TEST(Variation3, BrightnessMovesBothCoordinates) {
    struct Case {
        std::int32_t x, y;
        std::array<std::uint8_t, 4> in;
        std::int32_t M, X, Y;
    };
    // OX = 25338, OY = 0, as in the first frame at the QelAurora3A defaults.
    const Case cases[] = {
        {0, 0, {255, 0, 0, 0}, 255, 25339 + 50944, 1 + 50944},  // 199 pixels
        {0, 0, {1, 0, 0, 0}, 1, 25339, 1},
        {0, 0, {0, 2, 1, 0}, 2, 25339 + 256, 1 + 256},          // one pixel
        {0, 0, {0, 0, 0, 255}, 0, 25339, 1},                    // the fourth byte never counts
        {0, 0, {10, 100, 250, 128}, 250, 75259, 49921},
        {20, 10, {40, 80, 120, 200}, 120, 54267, 26369},
    };
    PlasmaFrame frame{};
    // OY stays at 0, so Y is 1 plus the row and brightness terms.
    frame.waves.OX = 25338;
    for (const Case& c : cases) {
        Variation3Rules::Row row = Variation3Rules::beginRow(frame, c.y);
        const std::array<std::uint8_t, 4> dark{};
        // The columns before c.x are walked in order, because coordinates works on the row state
        // it is passed.
        for (std::int32_t x = 0; x < c.x; ++x) Variation3Rules::coordinates(frame, row, x, dark.data());
        const auto point = Variation3Rules::coordinates(frame, row, c.x, c.in.data());
        EXPECT_EQ(point.M, c.M) << c.x << "," << c.y;
        EXPECT_EQ(point.X, c.X) << c.x << "," << c.y;
        EXPECT_EQ(point.Y, c.Y) << c.x << "," << c.y;
    }
}

TEST(Variation3, PixelRuleAndSinMods) {
    // 127 + ((200 * 150) >> 9) is 127 + 58 = 185 for the dark pixel with a fourth byte of 200.
    const PixelCase cases[] = {
        {{-10, -219, -137}, 0, {10, 100, 250, 128}, {9, 73, 180, 93}},
        {{-225, 113, 253}, 0, {40, 80, 120, 200}, {78, 89, 100, 122}},
        // SM 8 chains: w2 = -225 x 113 >> 8 = -100, w3 = -100 x 253 >> 8 = -99.
        {{-225, 113, 253}, 8, {40, 80, 120, 200}, {100, 133, 166, 232}},
        // Dark pixels get 127 whatever the waves; the fourth byte is scaled too.
        {{-10, -219, -137}, 0, {0, 0, 0, 0}, {127, 127, 127, 127}},
        {{50, 50, 50}, 0, {0, 0, 0, 200}, {127, 127, 127, 127 + ((200 * 150) >> 9)}},
        {{3, -2, -1}, 0, {40, 80, 120, 200}, {67, 67, 67, 67}},  // A = 0: the base alone
        {{254, 254, 254}, 0, {255, 255, 255, 255}, {255, 255, 255, 255}},  // 379 held at 255
        {{254, 254, 254}, 0, {0, 0, 0, 255}, {127, 127, 127, 255}},
    };
    expectPixels("variation 3", std::begin(cases), std::end(cases), drawPixel<Variation3Rules>);
}

}  // namespace variations2and3

namespace variations4and5 {

// Nine significant digits are enough to tell any two floats apart, so these strings pin the exact
// float the accumulators hold.
std::string nineDigits(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The defaults of QelAurora4A and QelAurora5A (Limit at index 10).
std::vector<ParamValue> aurora4ADefaults() {
    return paramsOf({0.48f, 0.51f, 0.54f, 0.48f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f, 0.0f, 0.25f});
}
std::vector<ParamValue> aurora5ADefaults() {
    // Thirteen values: Limit at index 10 is 0.0, so the default 5A frame wraps.
    return paramsOf({0.96f, 0.52f, 0.48f, 0.56f, 0.2f, 0.47f, 0.0f, 0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.25f});
}

using Rules5A = Variation5Rules<10>;

// One variation's frame, set up as the machinery does on the first frame.
template <class Rules>
struct FirstFrame {
    // Starting at zero makes the constructor produce the first frame; tests read rot afterwards to
    // check the accumulators.
    float rot[3] = {0.0f, 0.0f, 0.0f};
    WaveFrame waves;
    PlasmaFrame own;
    FirstFrame(const std::vector<ParamValue>& params, std::int32_t width, std::int32_t height) {
        // The wave frame comes first because prepareFrame builds own from it; buffers are null, so
        // only the parameters and frame size feed the preparation.
        waves = startWaveFrame<Rules>(rot[0], rot[1], rot[2], params.data());
        const EffectFrame frame{params.data(), nullptr, nullptr, width, height, 4};
        own = Rules::prepareFrame(waves, frame, tables().view());
    }
    // Walks row y up to column x, as the pixel pass does, with the pixel's bytes at x.
    typename Rules::Point pointAt(std::int32_t x, std::int32_t y, const std::uint8_t* pPixel,
                                  typename Rules::Row* pRow = nullptr) const {
        // pRow receives a copy taken before the walk, so callers see the row's starting values (r,
        // rowTerm), not the state after column x.
        typename Rules::Row row = Rules::beginRow(own, y);
        if (pRow) *pRow = row;
        // The same pixel bytes are used for every column before x, so any brightness the walk
        // feeds into the row comes from that pixel.
        for (std::int32_t i = 0; i < x; ++i) Rules::coordinates(own, row, i, pPixel);
        return Rules::coordinates(own, row, x, pPixel);
    }
    Waves wavesAt(const typename Rules::Point& p) const {
        // Built on every call from waves rather than own.waves, with the shared sine table and the
        // variation's chaining flag.
        return makeWaveLookup(waves, tables().sin.data(), Rules::kChainProducts).at(p.X, p.Y);
    }
};

// Checks F and the per-wave values only; callers check ZX, ZY and the offsets on their own.
void expectWaveFrame(const WaveFrame& w, const std::int32_t (&phase)[3], std::int32_t F,
                     const std::int32_t (&m)[3], const std::int32_t (&K)[3], const std::int32_t (&D)[3]) {
    EXPECT_EQ(w.F, F);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w.phase[k], phase[k]) << k;
        EXPECT_EQ(w.m[k], m[k]) << k;
        EXPECT_EQ(w.K[k], K[k]) << k;
        EXPECT_EQ(w.D[k], D[k]) << k;
    }
}

TEST(Variation4, FirstFrameValues) {
    const FirstFrame<Variation4Rules> f(aurora4ADefaults(), 64, 48);
    EXPECT_EQ(nineDigits(f.rot[0]), "-0.0199999809");
    EXPECT_EQ(nineDigits(f.rot[1]), "-0.0800000429");
    EXPECT_EQ(nineDigits(f.rot[2]), "0.0400000215");
    expectWaveFrame(f.waves, {-1, -5, 2}, 38010, {614, 675, 655}, {286311, 314756, 305432}, {3, 3, 3});
    EXPECT_EQ(f.waves.ZX, 409);
    EXPECT_EQ(f.waves.ZY, 0);
    EXPECT_EQ(f.own.waves.OY, 0);
    EXPECT_EQ(f.own.rowCentre, 3932160);
    EXPECT_EQ(f.own.colCentre, 3145728);
}

// frequency(0.9f) lands on exactly 65536; the lowest multiplier with the lowest frequency gives
// wave number 16397 and step 63, the highest pair gives 1991649 and step 0.
TEST(Variation4, WaveStepsAndFlatWaves) {
    EXPECT_EQ(Variation4Rules::frequency(0.0f), 6553);
    EXPECT_EQ(Variation4Rules::frequency(0.9f), 65536);
    EXPECT_EQ(Variation4Rules::frequency(1.0f), 72089);
    EXPECT_EQ(Variation4Rules::multiplier(0.0f), 204);
    EXPECT_EQ(Variation4Rules::multiplier(1.0f), 2252);
    EXPECT_EQ(Variation4Rules::multiplier(0.48f), 1187);

    EXPECT_EQ(waveNumber(204, 6553), 16397);
    EXPECT_EQ(waveStep(16397), 63);  // the largest step
    EXPECT_EQ(waveNumber(2252, 72089), 1991649);
    EXPECT_EQ(waveStep(1991649), 0);

    // Where the wave number first passes 1048575 and the step becomes 0.
    struct Case { std::int32_t F, m; bool flat; };
    // Each pair brackets the boundary for one frequency, e.g. at 72089 multiplier 1186 is flat and
    // 1185 is not; checking both K > 1048575 and step 0 ties the zero step to that threshold.
    const Case cases[] = {
        {72089, 1186, true},
        {72089, 1185, false},
        {72089, Variation4Rules::multiplier(0.47f), false},
        {65536, 1305, true},
        {65536, 1304, false},
        {38010, 2249, true},
        {38010, 2248, false},
        {Variation4Rules::frequency(0.479f), 2252, false},
    };
    for (const Case& c : cases) {
        const std::int32_t K = waveNumber(c.m, c.F);
        EXPECT_EQ(K > 1048575, c.flat) << c.F << " " << c.m;
        EXPECT_EQ(waveStep(K) == 0, c.flat) << c.F << " " << c.m;
    }

    // Freq Temp 1 and Mul1 1: wave 1 reads its phase alone, at every pixel.
    auto params = aurora4ADefaults();
    params[0].value = 1.0f;
    params[4].value = 1.0f;
    const FirstFrame<Variation4Rules> f(params, 64, 48);
    ASSERT_EQ(f.waves.D[0], 0);
    // D[0] is 0, so wave 1 must equal the table entry at its phase at each of nine positions and
    // three pixels; & 0xFFFF keeps a negative phase such as -1 inside the table, at entry 65535.
    const std::int32_t flat = tables().sin[f.waves.phase[0] & 0xFFFF];
    const std::uint8_t pixels[3][3] = {{0, 0, 0}, {255, 255, 255}, {10, 100, 250}};
    for (std::int32_t y : {0, 17, 47})
        for (std::int32_t x : {0, 31, 63})
            for (const auto& pixel : pixels)
                EXPECT_EQ(f.wavesAt(f.pointAt(x, y, pixel)).w1, flat) << x << "," << y;
}

TEST(Variation4, WrappedVerticalOffset) {
    auto params = aurora4ADefaults();
    params[0].value = 1.0f;
    params[8].value = 1.0f;
    // Height 8000 so the rows climb far enough for Y to cross from negative to positive.
    const FirstFrame<Variation4Rules> f(params, 4, 8000);
    EXPECT_EQ(wrapMul(8 * f.waves.F, f.waves.ZY), -1932754944);
    // -1932754944 is exactly -1887456 x 1024, the wrapped product brought down by 1024.
    EXPECT_EQ(f.own.waves.OY, -1887456);
    // A black pixel adds no brightness: Y stays at or below 0 to row 7372.
    const std::uint8_t black[3] = {0, 0, 0};
    // For a black pixel Y is OY + 1 + 256 per row: -1887455 + 256 x 7372 = -223, and one row more
    // gives 33, so row 7373 is the first with Y above 0.
    EXPECT_EQ(f.pointAt(0, 0, black).Y, -1887455);
    EXPECT_EQ(f.pointAt(3, 7372, black).Y, -223);
    EXPECT_EQ(f.pointAt(3, 7373, black).Y, 33);
}

TEST(Variation4, WarpFieldWrapsWithZoom) {
    const std::int32_t rowTerm = Variation4Rules::rowTerm(254, 72089);
    EXPECT_EQ(rowTerm, 143614);
    // 4669177856 - 2^32 = 374210560, which is 365440 x 1024.
    EXPECT_EQ(Variation4Rules::warp(254, rowTerm, 4096), 365440);  // 4669177856 wrapped
    EXPECT_EQ(Variation4Rules::warp(254, rowTerm, 0), 0);
    EXPECT_EQ(Variation4Rules::rowTerm(-254, 72089), 563);  // never negative
    EXPECT_EQ(Variation4Rules::warp(-254, 563, 409), -1787);  // -1829048 >> 10 rounds down

    // Without zoom offsets the coordinates are the grid plus the brightness.
    auto params = aurora4ADefaults();
    // Zoom off: the red byte 255 is the largest and adds 50944 to both X and Y on top of the grid.
    params[7].value = 0.0f;
    const FirstFrame<Variation4Rules> f(params, 64, 48);
    const std::uint8_t white[3] = {255, 0, 7};
    const auto p = f.pointAt(20, 10, white);
    EXPECT_EQ(p.X, 256 * 20 + 50944 + 1);
    EXPECT_EQ(p.Y, 256 * 10 + 50944 + 1);
}

TEST(Variation4, WorkedFirstFrame) {
    const FirstFrame<Variation4Rules> f(aurora4ADefaults(), 64, 48);
    struct Pixel {
        std::int32_t x, y;
        std::uint8_t in[4];
        std::int32_t r, rowTerm, X, Y;
        Waves waves;
        std::uint8_t out[4];
    };
    const Pixel pixels[] = {
        {0, 0, {10, 100, 250, 128}, 65476, 742, 49882, 49921, {179, 246, 185}, {2, 11, 26, 14}},
        {20, 10, {40, 80, 120, 200}, 65533, 5493, 41748, 26369, {118, 96, -7}, {86, 106, 126, 166}},
        {63, 47, {0, 0, 0, 0}, 212, 75723, 125763, 12033, {-90, 196, -132}, {127, 127, 127, 127}},
    };
    // Each pixel is checked in the order the pass computes it: row start, point, looked-up waves,
    // then the written bytes.
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        Variation4Rules::Row row;
        const auto point = f.pointAt(p.x, p.y, p.in, &row);
        EXPECT_EQ(row.r, p.r);
        EXPECT_EQ(row.rowTerm, p.rowTerm);
        EXPECT_EQ(point.X, p.X);
        EXPECT_EQ(point.Y, p.Y);
        const Waves w = f.wavesAt(point);
        EXPECT_EQ(w.w1, p.waves.w1);
        EXPECT_EQ(w.w2, p.waves.w2);
        EXPECT_EQ(w.w3, p.waves.w3);
        // writePixel takes own, the prepared frame, not the raw wave frame.
        std::uint8_t out[4] = {};
        Variation4Rules::writePixel<4>(f.own, point, w, p.in, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], p.out[i]) << "byte " << i;
    }
}

TEST(Variation4, PixelRule) {
    const FirstFrame<Variation4Rules> f(aurora4ADefaults(), 64, 48);
    // G = |sin[A]|: A = 0 reads -214, A = 207 reads 254.
    struct Case { std::uint8_t in[4]; Waves waves; std::uint8_t out[4]; };
    // 127 + ((255 x 214) >> 9) is 127 + 106 = 233 for the black pixel with a fourth byte of 255.
    const Case cases[] = {
        {{0, 0, 0, 255}, {100, -50, -50}, {127, 127, 127, 127 + ((255 * 214) >> 9)}},
        {{0, 0, 0, 0}, {254, 254, 254}, {127, 127, 127, 127}},       // A = 762, still inside
        {{255, 255, 255, 255}, {118, 96, -7}, {126, 126, 126, 126}},  // base 0
        {{255, 0, 0, 9}, {-118, -96, 7}, {126, 0, 0, 4}},             // a negative sum folds
    };
    for (const Case& c : cases) {
        std::uint8_t out[4] = {};
        // The point is built by hand with X and Y at 1 and M the largest of the first three bytes,
        // so the rule is tested apart from coordinates.
        Variation4Rules::Point point{1, 1, std::max({c.in[0], c.in[1], c.in[2]})};
        Variation4Rules::writePixel<4>(f.own, point, c.waves, c.in, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << int(c.in[0]) << " byte " << i;
    }
}

TEST(Variation5, FirstFrameValues) {
    const FirstFrame<Rules5A> f(aurora5ADefaults(), 64, 48);
    EXPECT_EQ(nineDigits(f.rot[0]), "-0.0399999619");
    EXPECT_EQ(nineDigits(f.rot[1]), "0.0400000215");
    EXPECT_EQ(nineDigits(f.rot[2]), "-0.120000005");
    expectWaveFrame(f.waves, {-2, 2, -7}, 11814, {1228, 2334, 409}, {177979, 338276, 59276}, {5, 3, 17});
    EXPECT_EQ(f.own.waves.ZX, 819);
    EXPECT_EQ(f.own.waves.ZY, 819);
    EXPECT_EQ(f.own.rowCentre, 144);
    EXPECT_EQ(f.own.colCentre, 192);
    EXPECT_FALSE(f.own.saturating);

    auto params = aurora5ADefaults();
    params[10].value = 0.5f;
    // Extra parentheses make the macro see one argument despite the comma inside the template
    // arguments. Limit 0.5 must still wrap and 0.51 saturate.
    EXPECT_FALSE((FirstFrame<Rules5A>(params, 64, 48).own.saturating));
    params[10].value = 0.51f;
    EXPECT_TRUE((FirstFrame<Rules5A>(params, 64, 48).own.saturating));
}

TEST(Variation5, WaveStepRange) {
    EXPECT_EQ(Rules5A::frequency(0.0f), 4046);
    EXPECT_EQ(waveNumber(Rules5A::multiplier(0.0f), 4046), 20301);
    EXPECT_EQ(Rules5A::frequency(1.0f), 12138);
    EXPECT_EQ(Rules5A::multiplier(1.0f), 4505);
    EXPECT_EQ(waveNumber(4505, 12138), 670837);
    EXPECT_EQ(waveStep(670837), 1);
}

TEST(Variation5, IndexesOfTheFirstRowAndColumn) {
    struct Case { std::int32_t size, index; };
    // Row 0 and column 0 index 0 at size 1, 65535 from 2 up to 21845, and 65534 at 21846; each
    // case builds two frames so height and width vary one at a time.
    const Case cases[] = {{1, 0}, {2, 65535}, {64, 65535}, {21845, 65535}, {21846, 65534}};
    for (const Case& c : cases) {
        const FirstFrame<Rules5A> tall(aurora5ADefaults(), 64, c.size);
        EXPECT_EQ(Rules5A::beginRow(tall.own, 0).r, c.index) << "height " << c.size;
        const FirstFrame<Rules5A> wide(aurora5ADefaults(), c.size, 48);
        // The column index is read straight after beginRow, before any column is walked, so row 7
        // gives column 0's index.
        EXPECT_EQ(Rules5A::columnIndex(Rules5A::beginRow(wide.own, 7)), c.index) << "width " << c.size;
    }
}

TEST(Variation5, NoZoomNoWarp) {
    auto params = aurora5ADefaults();
    // Zoom parameters 7 and 8 off: for pixel 1, 2, 3, X and Y come out as the grid plus 1 alone.
    params[7].value = 0.0f;
    params[8].value = 0.0f;
    const FirstFrame<Rules5A> f(params, 64, 48);
    const std::uint8_t pixel[3] = {1, 2, 3};
    for (std::int32_t x : {0, 20, 63}) {
        const auto p = f.pointAt(x, 10, pixel);
        EXPECT_EQ(p.X, 256 * x + 1);
        EXPECT_EQ(p.Y, 256 * 10 + 1);
    }
}

TEST(Variation5, PixelRule) {
    PlasmaFrame wrapping{}, saturating{};
    saturating.saturating = true;
    // P = ((2 w1 + 2 w2 + w3) / 3) & 0xFF, added to every byte, the fourth included.
    struct Case { Waves waves; std::uint8_t in; std::uint8_t wrapped, saturated; };
    // Integer division truncates toward zero: -1 / 3 and -2 / 3 give 0, -3 / 3 gives -1 and -1 &
    // 0xFF = 255; -1270 / 3 = -423 and -423 & 0xFF = 89. The two modes differ only when in + P
    // passes 255, as in 255 + 1.
    const Case cases[] = {
        {{0, 0, -1}, 0, 0, 0},              // sum -1: P = 0
        {{-1, 0, 0}, 0, 0, 0},              // sum -2: P = 0
        {{-1, 0, -1}, 0, 255, 255},         // sum -3: P = 255
        {{254, 254, 254}, 0, 167, 167},     // 1270
        {{-254, -254, -254}, 0, 89, 89},    // -1270
        {{0, 0, 3}, 255, 0, 255},           // P = 1
        {{0, 0, 3}, 254, 255, 255},
        {{0, 0, 2}, 200, 200, 200},         // P = 0 copies the byte
    };
    for (const Case& c : cases) {
        const std::uint8_t in[4] = {c.in, c.in, c.in, c.in};
        for (const bool sat : {false, true}) {
            std::uint8_t out[4] = {};
            // An empty point: these results depend only on the waves, the mode and the bytes.
            Rules5A::writePixel<4>(sat ? saturating : wrapping, {}, c.waves, in, out);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], sat ? c.saturated : c.wrapped)
                    << c.waves.w1 << " " << c.waves.w2 << " " << c.waves.w3 << " in " << int(c.in);
        }
    }
}

TEST(Variation5, WorkedFirstFrame) {
    FirstFrame<Rules5A> f(aurora5ADefaults(), 64, 48);
    struct Pixel {
        std::int32_t x, y;
        std::uint8_t in[4];
        std::int32_t r, c, u, v;
        Waves waves;
        std::uint8_t wrapped[4], saturated[4];
    };
    // Pixel 63,47: P = (180 - 96 + 48) / 3 = 44, so each byte 255 wraps to 299 & 0xFF = 43 or
    // saturates at 255.
    const Pixel pixels[] = {
        {0, 0, {10, 100, 250, 128}, 65535, 65535, 41928, 108952, {253, -75, 198},
         {194, 28, 178, 56}, {194, 255, 255, 255}},
        {20, 10, {40, 80, 120, 200}, 10, 21, 33067, 107775, {242, -75, 145},
         {199, 239, 23, 103}, {199, 239, 255, 255}},
        {63, 47, {255, 255, 255, 255}, 50, 68, 47533, 86807, {90, -48, 48},
         {43, 43, 43, 43}, {255, 255, 255, 255}},
    };
    // Row 0 and column 0 both index 65535 in the first pixel, so these two table entries are
    // pinned before the per-pixel checks.
    EXPECT_EQ(tables().sin[65535], -216);
    EXPECT_EQ(tables().cos[65535], 135);
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        Rules5A::Row row = Rules5A::beginRow(f.own, p.y);
        EXPECT_EQ(row.r, p.r);
        // The walk runs before columnIndex is read, so c is column p.x's index: 21 at x 20 and 68
        // at x 63.
        for (std::int32_t i = 0; i < p.x; ++i) Rules5A::coordinates(f.own, row, i, p.in);
        EXPECT_EQ(Rules5A::columnIndex(row), p.c);
        const auto point = Rules5A::coordinates(f.own, row, p.x, p.in);
        // u and v are the offsets the zoom and warp add to the grid position 256 x column and 256
        // x row.
        EXPECT_EQ(point.X, 256 * p.x + p.u + 1);
        EXPECT_EQ(point.Y, 256 * p.y + p.v + 1);
        const Waves w = f.wavesAt(point);
        EXPECT_EQ(w.w1, p.waves.w1);
        EXPECT_EQ(w.w2, p.waves.w2);
        EXPECT_EQ(w.w3, p.waves.w3);
        for (const bool sat : {false, true}) {
            // The mode is toggled on f's own frame so one point and one set of waves is checked
            // under both modes.
            f.own.saturating = sat;
            std::uint8_t out[4] = {};
            Rules5A::writePixel<4>(f.own, point, w, p.in, out);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], sat ? p.saturated[i] : p.wrapped[i]) << "byte " << i << " sat " << sat;
        }
        // Put back to wrapping so the next pixel starts from the frame as it was constructed.
        f.own.saturating = false;
    }
}

}  // namespace variations4and5

}  // namespace
