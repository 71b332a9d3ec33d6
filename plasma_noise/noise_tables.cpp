// The seeded random walk and the octave-noise curve of the plasma-noise renderers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "framework/numeric.h"
#include "plasma_noise/noise_renderer.h"

// Octave k's phase moves by walk/divisors[k] per entry, so octave 0 takes 1/128 of the walk and
// octave 7 takes all of it.
const double gInstantiateWalkDivisors[8] = {128.0, 64.0, 32.0, 16.0, 8.0, 4.0, 2.0, 1.0};
// Same as above, except that octaves 0 and 1 take 1/64 and 1/48 of the walk.
const double gRebuildWalkDivisors[8] = {64.0, 48.0, 32.0, 16.0, 8.0, 4.0, 2.0, 1.0};
// Octave k starts at phase first*factor[k], where first is the generator's first draw scaled to
// 0..1.
const double gNoisePhaseFactors[8] = {-0.93412345, -0.2315314, 0.1207352,  0.02251253,
                                      0.5123142,   0.7254325,  0.1125525, 0.24152354};

namespace {

// pi / 2^(7+k): each step is half the one before, exactly.
constexpr double kPhaseSteps[8] = {
    std::numbers::pi / 256.0,  std::numbers::pi / 512.0,  std::numbers::pi / 1024.0,
    std::numbers::pi / 2048.0, std::numbers::pi / 4096.0, std::numbers::pi / 8192.0,
    std::numbers::pi / 16384.0, std::numbers::pi / 32768.0};
// Pins the first step to one exact double, so a different pi or divisor stops the build.
static_assert(std::bit_cast<std::uint64_t>(kPhaseSteps[0]) == 0x3F8921FB54442D18u);

// The srand/rand pair of the build, with its state on the build's stack so
// that nothing outside the build moves the sequence.
struct NoiseGenerator {
    std::uint32_t fState;
};

void seedGenerator(NoiseGenerator& generator, std::int32_t seed) {
    generator.fState = static_cast<std::uint32_t>(seed);
}

std::int32_t drawGenerator(NoiseGenerator& generator) {
    // Wraps mod 2^32, and bits 16-30 give 0..32767: for example, state 0 becomes 2531011 and draws
    // 38.
    generator.fState = generator.fState * 214013u + 2531011u;
    return static_cast<std::int32_t>((generator.fState >> 16) & 0x7FFFu);
}

}  // namespace

void buildNoiseTables(std::int32_t* pNoiseTable, double* pWalkTable, std::int32_t* pWalkIndexTable,
                      std::int32_t seedCode, const double (&divisors)[8]) {
    NoiseGenerator generator;
    const std::uint32_t code = static_cast<std::uint32_t>(seedCode);
    // Squaring in unsigned wraps instead of overflowing a signed value, so code and -code give the
    // same sequence.
    seedGenerator(generator, static_cast<std::int32_t>(code * code));
    const double first = drawGenerator(generator) / 32767.0;
    seedGenerator(generator, truncToInt32(first * 65536.0));

    double phases[8];
    for (int k = 0; k < 8; ++k) phases[k] = first * gNoisePhaseFactors[k];

    double walk = 0.0;
    double direction = 1.0;
    for (std::int32_t i = 0; i < kNoiseTableSize / 2; ++i) {
        const double draw = drawGenerator(generator) / 32767.0;
        // Each draw reseeds from draw*4096, so the next draw depends only on this one.
        seedGenerator(generator, truncToInt32(draw * 4096.0));
        advanceWalk(walk, direction, draw);
        const std::int32_t mirror = kNoiseTableSize - 1 - i;
        pWalkTable[i] = walk;
        // The second half mirrors the first, negated: for each i below half, entry N-1-i is -entry
        // i.
        pWalkTable[mirror] = -walk;
        pWalkIndexTable[i] = truncToInt32(walk * 1024.0) + 1024;
        // Converted from the negated product rather than computed as 2048 minus the first index.
        pWalkIndexTable[mirror] = truncToInt32(-(walk * 1024.0)) + 1024;
    }

    for (std::int32_t j = 0; j < kNoiseTableSize; ++j) {
        double s[8];
        for (int k = 0; k < 8; ++k) s[k] = std::sin(phases[k]);
        // Octave 7 goes in as two additions: the rounding is part of the curve.
        double sum = 128.0 * s[0];
        sum = sum + 64.0 * s[1];
        sum = sum + 32.0 * s[2];
        sum = sum + 16.0 * s[3];
        sum = sum + 8.0 * s[4];
        sum = sum + 4.0 * s[5];
        sum = sum + s[6];
        sum = sum + s[6];
        sum = sum + s[7];
        // The weights sum to 255, so every entry lies within -255..255.
        pNoiseTable[j] = truncToInt32(sum);

        const double w = pWalkTable[j];
        for (int k = 0; k < 8; ++k) phases[k] = phases[k] + (w / divisors[k] + kPhaseSteps[k]);
    }
}

void copyNoiseWords(const std::int32_t* pNoiseTable, std::int16_t* pNoiseWords) {
    // Padding entries repeat the table's start, so reads past the end wrap around.
    for (std::int32_t i = 0; i < kNoiseTableSize + kNoiseWordsPadding; ++i)
        pNoiseWords[i] = static_cast<std::int16_t>(pNoiseTable[i % kNoiseTableSize]);
}
