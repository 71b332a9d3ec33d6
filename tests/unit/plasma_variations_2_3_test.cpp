// Plasma variations 2 and 3: their per-frame values, coordinates and pixel
// rules on the shared wave machinery.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "plasma/variation2.h"
#include "plasma/variation3.h"
#include "plasma/wave_machinery.h"

namespace {

// Each float becomes one ParamValue with the other member value-initialised, in the order given,
// so a value's place in the list is the parameter index the rules read.
std::vector<ParamValue> paramsOf(std::initializer_list<float> values) {
    std::vector<ParamValue> params;
    for (float v : values) params.push_back({v, {}});
    return params;
}

// The first ten parameters of QelAurora2A and QelAurora3A, then Enable Alpha
// and FX Amount.
std::vector<ParamValue> aurora2ADefaults() {
    return paramsOf({0.2f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.5f, 0.1f, 0.1f, 0.0f, 0.0f, 0.25f});
}
// Twelve values, so indices 0 to 11 are all that exist; the pointer taken from this vector is the
// only bound startWaveFrame gets.
std::vector<ParamValue> aurora3ADefaults() {
    return paramsOf({0.48f, 0.47f, 0.53f, 0.55f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f, 0.0f, 0.25f});
}

// Seven significant digits, trailing zeros kept, as the worked values print.
std::string sevenDigits(float value) {
    char text[32];
    // The # flag keeps trailing zeros, so 0.06 prints as "0.06000000" and -0.1 as "-0.1000000",
    // the forms the Variation3 checks compare against.
    std::snprintf(text, sizeof text, "%#.7g", static_cast<double>(value));
    return text;
}

// Integers one frame is expected to produce, one slot per wave for phase, m, K and D; SM has no
// slot because expectFrame requires it to be 0.
struct Expected {
    std::int32_t phase[3];
    std::int32_t F;
    std::int32_t m[3], K[3], D[3];
    std::int32_t ZX, ZY, OX, OY;
};

// EXPECT rather than ASSERT, so one failing frame reports every wrong field; the wave index is
// printed as k + 1, so labels run 1 to 3.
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
    // A value-initialised frame sets every frame value to zero, so the point depends only on row
    // 0, column 0 and the input bytes, and the outcome rests on the waves handed in.
    const PlasmaFrame frame{};
    typename Rules::Row row = Rules::beginRow(frame, 0);
    const typename Rules::Point point = Rules::coordinates(frame, row, 0, in.data());
    // Pre-filled with 1, 2, 3, 4 so a byte the rule leaves unwritten cannot pass by matching a
    // zero.
    std::array<std::uint8_t, 4> out{1, 2, 3, 4};
    // Rules::kChainProducts goes to applySinMods, so each variation gets its own chaining, as in
    // variation 3's SM 8 case.
    Rules::template writePixel<4>(frame, point, applySinMods(looked, SM, Rules::kChainProducts),
                                  in.data(), out.data());
    return out;
}

struct PixelCase {
    Waves looked;
    std::int32_t SM;
    std::array<std::uint8_t, 4> in, out;
};

// The draw function comes in as a pointer so one loop serves both variations; each failing byte
// reports the waves, SM and byte index.
void expectPixels(const char* what, const PixelCase* begin, const PixelCase* end,
                  std::array<std::uint8_t, 4> (*draw)(Waves, std::int32_t, std::array<std::uint8_t, 4>)) {
    for (const PixelCase* c = begin; c != end; ++c) {
        // The cases' fields are all passed in, so two variations can share the loop.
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
    // Expected fields in order: phase, F, m, K, D, then ZX, ZY, OX and OY.
    expectFrame(startWaveFrame<Variation2Rules>(rot1, rot2, rot3, params.data()),
                {{0, 0, -1}, 5664, {1228, 1351, 2457}, {85327, 93873, 170727}, {12, 11, 6},
                 409, 409, 18098, 18098});
}

TEST(Variation2, ParameterRanges) {
    EXPECT_EQ(Variation2Rules::frequency(0.0f), 4046);
    EXPECT_EQ(Variation2Rules::frequency(1.0f), 12138);
    EXPECT_EQ(Variation2Rules::multiplier(0.0f), 409);
    EXPECT_EQ(Variation2Rules::multiplier(1.0f), 4505);
    // From the lowest multiplier and frequency to the highest, the step falls from 51 to 1.
    EXPECT_EQ(waveStep(waveNumber(409, 4046)), 51);
    EXPECT_EQ(waveStep(waveNumber(4505, 12138)), 1);
}

TEST(Variation2, PixelRuleAndSinMods) {
    // The fourth byte is 0 and every expected output keeps it at 0.
    const std::array<std::uint8_t, 4> bytes{200, 100, 255, 0};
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

    // The rotation values left by the first call make this the second frame; fresh zeros would
    // repeat the first frame's phases.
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
    // Only OX is set; OY stays 0, so each expected Y is 1 plus the row and brightness terms alone.
    frame.waves.OX = 25338;
    for (const Case& c : cases) {
        Variation3Rules::Row row = Variation3Rules::beginRow(frame, c.y);
        const std::array<std::uint8_t, 4> dark{};
        // coordinates works on the row state it is given, so the columns before c.x are walked in
        // order, as the pixel pass does.
        for (std::int32_t x = 0; x < c.x; ++x) Variation3Rules::coordinates(frame, row, x, dark.data());
        const auto point = Variation3Rules::coordinates(frame, row, c.x, c.in.data());
        EXPECT_EQ(point.M, c.M) << c.x << "," << c.y;
        EXPECT_EQ(point.X, c.X) << c.x << "," << c.y;
        EXPECT_EQ(point.Y, c.Y) << c.x << "," << c.y;
    }
}

TEST(Variation3, PixelRuleAndSinMods) {
    // Expected bytes that follow from arithmetic are written out: 127 + ((200 * 150) >> 9) is 127
    // + 58 = 185.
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

}  // namespace
