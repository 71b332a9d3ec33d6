// Plasma variations 4 and 5: their per-frame values, warp fields and pixel rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plasma/variation4.h"
#include "plasma/variation5.h"
#include "plasma/wave_tables.h"

namespace {

// Owns one sine and one cosine table of kWaveTableSize entries, filled once by buildSinCosTables.
// The vectors are never resized after construction, so the raw pointers that view hands out stay
// valid for the life of the object.
struct Tables {
    std::vector<std::int32_t> sin = std::vector<std::int32_t>(kWaveTableSize);
    std::vector<std::int32_t> cos = std::vector<std::int32_t>(kWaveTableSize);
    Tables() { buildSinCosTables(sin.data(), cos.data()); }
    WaveTables view() const { return {sin.data(), cos.data()}; }
};

// A function-local static means every test shares a single table build, made on first use. Tests
// compare against these entries directly, as in the flat-wave and sin[65535] checks.
const Tables& tables() {
    static const Tables t;
    return t;
}

// %.9g prints nine significant digits, which is enough to tell any two floats apart. The rotation
// checks can therefore compare exact float results as strings and still show a readable value on
// failure.
std::string nineDigits(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Each float becomes a ParamValue whose second member is value-initialised; only .value is read or
// changed by the tests.
std::vector<ParamValue> paramsOf(std::initializer_list<float> values) {
    std::vector<ParamValue> params;
    for (float v : values) params.push_back({v, {}});
    return params;
}

// The defaults of QelAurora4A and QelAurora5A (Limit at index 10).
std::vector<ParamValue> aurora4ADefaults() {
    return paramsOf({0.48f, 0.51f, 0.54f, 0.48f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f, 0.0f, 0.25f});
}
std::vector<ParamValue> aurora5ADefaults() {
    return paramsOf({0.96f, 0.52f, 0.48f, 0.56f, 0.2f, 0.47f, 0.0f, 0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.25f});
}

using Rules5A = Variation5Rules<10>;

// One variation's frame, set up as the machinery does on the first frame.
template <class Rules>
struct FirstFrame {
    // Starts at zero and is passed element by element to startWaveFrame. The FirstFrameValues
    // tests expect nonzero values here afterwards, so the call updates them through its arguments.
    float rot[3] = {0.0f, 0.0f, 0.0f};
    WaveFrame waves;
    PlasmaFrame own;
    FirstFrame(const std::vector<ParamValue>& params, std::int32_t width, std::int32_t height) {
        // The wave frame has to exist before prepareFrame, which takes it as input and derives the
        // variation's own frame from it.
        waves = startWaveFrame<Rules>(rot[0], rot[1], rot[2], params.data());
        const EffectFrame frame{params.data(), nullptr, nullptr, width, height, 4};
        // Both variations get their per-frame state from this one call, which needs the
        // parameters, the size and the shared tables.
        own = Rules::prepareFrame(waves, frame, tables().view());
    }
    // Walks row y up to column x, as the pixel pass does, with the pixel's bytes at x.
    typename Rules::Point pointAt(std::int32_t x, std::int32_t y, const std::uint8_t* pPixel,
                                  typename Rules::Row* pRow = nullptr) const {
        // Row is the running state of one row. It is taken from beginRow, and each coordinates
        // call advances it column by column, so the point at x depends on every earlier column
        // having been visited.
        typename Rules::Row row = Rules::beginRow(own, y);
        // The copy is taken before any column advances the row, so callers see r and rowTerm
        // exactly as beginRow set them.
        if (pRow) *pRow = row;
        for (std::int32_t i = 0; i < x; ++i) Rules::coordinates(own, row, i, pPixel);
        return Rules::coordinates(own, row, x, pPixel);
    }
    Waves wavesAt(const typename Rules::Point& p) const {
        // Builds a lookup from the wave frame, the sine table and the variation's kChainProducts,
        // then reads the three wave values at the point's X and Y.
        return makeWaveLookup(waves, tables().sin.data(), Rules::kChainProducts).at(p.X, p.Y);
    }
};

// Compares F and then all three entries of phase, m, K and D. Streaming k names the entry that
// failed.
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

TEST(Variation4, WaveStepsAndFlatWaves) {
    // These checks fit frequency ≈ (value + 0.1) × 65536 and multiplier ≈ (value + 0.1) × 2048,
    // both truncated. For example, 0.48 gives 0.58 × 2048 = 1187.84, so 1187.
    EXPECT_EQ(Variation4Rules::frequency(0.0f), 6553);
    EXPECT_EQ(Variation4Rules::frequency(0.9f), 65536);
    EXPECT_EQ(Variation4Rules::frequency(1.0f), 72089);
    EXPECT_EQ(Variation4Rules::multiplier(0.0f), 204);
    EXPECT_EQ(Variation4Rules::multiplier(1.0f), 2252);
    EXPECT_EQ(Variation4Rules::multiplier(0.48f), 1187);

    // The smallest multiplier and frequency give the smallest wave number and the largest step,
    // 63. The largest pair gives K = 1991649, which is past the limit, so the step is 0.
    EXPECT_EQ(waveNumber(204, 6553), 16397);
    EXPECT_EQ(waveStep(16397), 63);  // the largest step
    EXPECT_EQ(waveNumber(2252, 72089), 1991649);
    EXPECT_EQ(waveStep(1991649), 0);

    // Where the wave number first passes 1048575 and the step becomes 0.
    struct Case { std::int32_t F, m; bool flat; };
    // Each pair holds F fixed and moves m by one across the limit: at F = 72089, m = 1186 is flat
    // and m = 1185 is not. multiplier(0.47) and frequency(0.479) fall just below the limit.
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
        // Together these two checks require flatness to occur exactly when K exceeds 1048575, with
        // no other cut-off.
        EXPECT_EQ(K > 1048575, c.flat) << c.F << " " << c.m;
        EXPECT_EQ(waveStep(K) == 0, c.flat) << c.F << " " << c.m;
    }

    // Freq Temp 1 and Mul1 1: wave 1 reads its phase alone, at every pixel.
    auto params = aurora4ADefaults();
    // Freq Temp at 1 gives F = 72089, and Mul1 at 1 gives m = 2252, which puts K far past the
    // limit. The ASSERT stops the test if wave 1 is not flat.
    params[0].value = 1.0f;
    params[4].value = 1.0f;
    const FirstFrame<Variation4Rules> f(params, 64, 48);
    ASSERT_EQ(f.waves.D[0], 0);
    // The phase is masked to a 16-bit table index. Every combination of three rows, three columns
    // and three colours must read this same entry, so neither position nor brightness moves wave
    // 1.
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
    const FirstFrame<Variation4Rules> f(params, 4, 8000);
    // The product 8 × 72089 × ZY does not fit in 32 bits. wrapMul returns the wrapped result, and
    // the vertical offset is built from that wrapped value.
    EXPECT_EQ(wrapMul(8 * f.waves.F, f.waves.ZY), -1932754944);
    EXPECT_EQ(f.own.waves.OY, -1887456);
    // A black pixel adds no brightness: Y stays at or below 0 to row 7372.
    const std::uint8_t black[3] = {0, 0, 0};
    // Without brightness, Y = OY + 1 + 256 × y and the column does not matter. Row 0 gives
    // -1887455. Row 7372 adds 1887232 to reach -223, and row 7373 adds another 256 to reach 33.
    EXPECT_EQ(f.pointAt(0, 0, black).Y, -1887455);
    EXPECT_EQ(f.pointAt(3, 7372, black).Y, -223);
    EXPECT_EQ(f.pointAt(3, 7373, black).Y, 33);
}

TEST(Variation4, WarpFieldWrapsWithZoom) {
    const std::int32_t rowTerm = Variation4Rules::rowTerm(254, 72089);
    EXPECT_EQ(rowTerm, 143614);
    // 4669177856 minus 2^32 is 374210560, and shifting that right by 10 gives 365440. A zoom of 0
    // gives 0.
    EXPECT_EQ(Variation4Rules::warp(254, rowTerm, 4096), 365440);  // 4669177856 wrapped
    EXPECT_EQ(Variation4Rules::warp(254, rowTerm, 0), 0);
    EXPECT_EQ(Variation4Rules::rowTerm(-254, 72089), 563);  // never negative
    // Right shift of a negative value rounds toward minus infinity: -1829048 / 1024 is -1786.18,
    // so the result is -1787.
    EXPECT_EQ(Variation4Rules::warp(-254, 563, 409), -1787);  // -1829048 >> 10 rounds down

    // Without zoom offsets the coordinates are the grid plus the brightness.
    auto params = aurora4ADefaults();
    // With the zoom parameter at 0 no offset is added. The coordinates are then 256 per grid step,
    // plus 1, plus 50944 on both axes for a pixel whose largest byte is 255.
    params[7].value = 0.0f;
    const FirstFrame<Variation4Rules> f(params, 64, 48);
    const std::uint8_t white[3] = {255, 0, 7};
    const auto p = f.pointAt(20, 10, white);
    EXPECT_EQ(p.X, 256 * 20 + 50944 + 1);
    EXPECT_EQ(p.Y, 256 * 10 + 50944 + 1);
}

// Three pixels at the first corner, the interior and the last corner are traced from row state
// through coordinates and waves to all four output bytes, the fourth byte included.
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
        std::uint8_t out[4] = {};
        // out is zeroed first, so any byte that writePixel fails to write shows up as a mismatch.
        Variation4Rules::writePixel<4>(f.own, point, w, p.in, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], p.out[i]) << "byte " << i;
    }
}

TEST(Variation4, PixelRule) {
    const FirstFrame<Variation4Rules> f(aurora4ADefaults(), 64, 48);
    // G = |sin[A]|: A = 0 reads -214, A = 207 reads 254.
    struct Case { std::uint8_t in[4]; Waves waves; std::uint8_t out[4]; };
    // In the first case A = 0, so G = 214. The fourth byte becomes 127 + (54570 >> 9) = 127 + 106
    // = 233, while the first three bytes stay at 127.
    const Case cases[] = {
        {{0, 0, 0, 255}, {100, -50, -50}, {127, 127, 127, 127 + ((255 * 214) >> 9)}},
        {{0, 0, 0, 0}, {254, 254, 254}, {127, 127, 127, 127}},       // A = 762, still inside
        {{255, 255, 255, 255}, {118, 96, -7}, {126, 126, 126, 126}},  // base 0
        {{255, 0, 0, 9}, {-118, -96, 7}, {126, 0, 0, 4}},             // a negative sum folds
    };
    for (const Case& c : cases) {
        std::uint8_t out[4] = {};
        // Only the brightness field matters here: it is the largest of the first three bytes, as
        // the coordinate pass would compute it. X and Y are set to 1.
        Variation4Rules::Point point{1, 1, std::max({c.in[0], c.in[1], c.in[2]})};
        Variation4Rules::writePixel<4>(f.own, point, c.waves, c.in, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << int(c.in[0]) << " byte " << i;
    }
}

// With 64 × 48, the centres come out as 144 and 192, three times the height and three times the
// width.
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

    // Saturation follows params[10]: 0.5 leaves the frame wrapping and 0.51 turns saturation on,
    // so the switch lies between those two values.
    auto params = aurora5ADefaults();
    params[10].value = 0.5f;
    EXPECT_FALSE((FirstFrame<Rules5A>(params, 64, 48).own.saturating));
    params[10].value = 0.51f;
    EXPECT_TRUE((FirstFrame<Rules5A>(params, 64, 48).own.saturating));
}

TEST(Variation5, WaveStepRange) {
    // Both frequency and multiplier span three to one. At the top end the step is still 1, so the
    // flat waves of variation 4 do not occur at these settings.
    EXPECT_EQ(Rules5A::frequency(0.0f), 4046);
    EXPECT_EQ(waveNumber(Rules5A::multiplier(0.0f), 4046), 20301);
    EXPECT_EQ(Rules5A::frequency(1.0f), 12138);
    EXPECT_EQ(Rules5A::multiplier(1.0f), 4505);
    EXPECT_EQ(waveNumber(4505, 12138), 670837);
    EXPECT_EQ(waveStep(670837), 1);
}

TEST(Variation5, IndexesOfTheFirstRowAndColumn) {
    struct Case { std::int32_t size, index; };
    // The starting index is 0 for size 1, 65535 for sizes 2 through 21845, and 65534 at 21846. The
    // same rule is checked down the rows with beginRow and across the columns with columnIndex at
    // the start of row 7.
    const Case cases[] = {{1, 0}, {2, 65535}, {64, 65535}, {21845, 65535}, {21846, 65534}};
    for (const Case& c : cases) {
        const FirstFrame<Rules5A> tall(aurora5ADefaults(), 64, c.size);
        EXPECT_EQ(Rules5A::beginRow(tall.own, 0).r, c.index) << "height " << c.size;
        const FirstFrame<Rules5A> wide(aurora5ADefaults(), c.size, 48);
        EXPECT_EQ(Rules5A::columnIndex(Rules5A::beginRow(wide.own, 7)), c.index) << "width " << c.size;
    }
}

TEST(Variation5, NoZoomNoWarp) {
    auto params = aurora5ADefaults();
    // With both zoom parameters at 0, the point is 256 per grid step plus 1 on each axis, whatever
    // the pixel bytes are.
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
    // The two frames differ only in the saturating flag, and the point is left empty, so the
    // result rests on the waves and the input byte alone.
    PlasmaFrame wrapping{}, saturating{};
    saturating.saturating = true;
    // P = ((2 w1 + 2 w2 + w3) / 3) & 0xFF, added to every byte, the fourth included.
    struct Case { Waves waves; std::uint8_t in; std::uint8_t wrapped, saturated; };
    // Integer division truncates toward zero, so sums of -1 and -2 give 0 while -3 gives -1, which
    // masks to 255. A sum of 1270 gives 423 & 0xFF = 167, and -1270 gives -423, which masks to 89.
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
            Rules5A::writePixel<4>(sat ? saturating : wrapping, {}, c.waves, in, out);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], sat ? c.saturated : c.wrapped)
                    << c.waves.w1 << " " << c.waves.w2 << " " << c.waves.w3 << " in " << int(c.in);
        }
    }
}

TEST(Variation5, WorkedFirstFrame) {
    // Not const, because each pixel flips own.saturating to compare the two output modes.
    FirstFrame<Rules5A> f(aurora5ADefaults(), 64, 48);
    struct Pixel {
        std::int32_t x, y;
        std::uint8_t in[4];
        std::int32_t r, c, u, v;
        Waves waves;
        std::uint8_t wrapped[4], saturated[4];
    };
    // The first pixel's sum is 2 × 253 − 150 + 198 = 554, so P = 184. Byte 10 becomes 194, and
    // byte 100 wraps to 28 or saturates to 255. The white pixel's P is 44, which wraps 255 to 43.
    const Pixel pixels[] = {
        {0, 0, {10, 100, 250, 128}, 65535, 65535, 41928, 108952, {253, -75, 198},
         {194, 28, 178, 56}, {194, 255, 255, 255}},
        {20, 10, {40, 80, 120, 200}, 10, 21, 33067, 107775, {242, -75, 145},
         {199, 239, 23, 103}, {199, 239, 255, 255}},
        {63, 47, {255, 255, 255, 255}, 50, 68, 47533, 86807, {90, -48, 48},
         {43, 43, 43, 43}, {255, 255, 255, 255}},
    };
    // The first pixel's row and column indexes are both 65535, so its coordinates read these last
    // table entries.
    EXPECT_EQ(tables().sin[65535], -216);
    EXPECT_EQ(tables().cos[65535], 135);
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        Rules5A::Row row = Rules5A::beginRow(f.own, p.y);
        EXPECT_EQ(row.r, p.r);
        for (std::int32_t i = 0; i < p.x; ++i) Rules5A::coordinates(f.own, row, i, p.in);
        EXPECT_EQ(Rules5A::columnIndex(row), p.c);
        const auto point = Rules5A::coordinates(f.own, row, p.x, p.in);
        // u and v are the warp offsets on top of 256 per grid step plus 1.
        EXPECT_EQ(point.X, 256 * p.x + p.u + 1);
        EXPECT_EQ(point.Y, 256 * p.y + p.v + 1);
        const Waves w = f.wavesAt(point);
        EXPECT_EQ(w.w1, p.waves.w1);
        EXPECT_EQ(w.w2, p.waves.w2);
        EXPECT_EQ(w.w3, p.waves.w3);
        for (const bool sat : {false, true}) {
            f.own.saturating = sat;
            std::uint8_t out[4] = {};
            Rules5A::writePixel<4>(f.own, point, w, p.in, out);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], sat ? p.saturated[i] : p.wrapped[i]) << "byte " << i << " sat " << sat;
        }
        // Restores the value prepareFrame produced, so the next pixel starts from the frame as
        // prepared.
        f.own.saturating = false;
    }
}

}  // namespace
