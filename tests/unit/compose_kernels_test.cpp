// Every vectorised composition kernel against the scalar reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "framework/compose_kernels.h"
#include "tests/support/kernel_levels.h"

namespace {

// Sixty-five thousand five hundred thirty-six source and effect bytes cover all 256 × 256 byte
// pairs. Each vector level must match the scalar reference byte for byte at all 256 amounts: for
// over on all the bytes, and for plus on the same bytes read as four-byte pixels.
TEST(ComposeKernels, EveryAmountSourceAndEffectByte) {
    // Byte i holds source i & 0xFF and effect i >> 8: all pairs, at every amount.
    std::vector<std::uint8_t> source(65536), effect(65536), expected(65536), actual(65536);
    // For example, i = 0x1234 gives source 0x34 and effect 0x12.
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i);
        effect[i] = static_cast<std::uint8_t>(i >> 8);
    }
    // The scalar table is the reference that every vector level is compared with.
    const ComposeKernels& reference = composeKernels(KernelLevel::scalar);
    for (KernelLevel level : vectorKernelLevels(KernelLevel::sse2)) {
        const ComposeKernels& kernels = composeKernels(level);
        // A vector level that resolved to the scalar table would only compare scalar with itself,
        // so the test stops here rather than passing with nothing checked.
        ASSERT_NE(&kernels, &reference) << kernelLevelName(level) << " composes with the scalar reference";
        for (std::uint32_t a = 0; a <= 255; ++a) {
            reference.over(expected.data(), source.data(), effect.data(), source.size(), a);
            kernels.over(actual.data(), source.data(), effect.data(), source.size(), a);
            ASSERT_EQ(actual, expected) << kernelLevelName(level) << " over, amount " << a;
            // plus takes a pixel count and over takes a byte count: the 65536 bytes are 16384
            // four-byte pixels. Both calls rewrite all of expected and actual, so the previous
            // amount's results do not carry over.
            reference.plus(expected.data(), source.data(), effect.data(), source.size() / 4, a);
            kernels.plus(actual.data(), source.data(), effect.data(), source.size() / 4, a);
            ASSERT_EQ(actual, expected) << kernelLevelName(level) << " plus, amount " << a;
        }
    }
}

// Pixel counts 1 to 70 at start offsets 0, 1 and 3 exercise the partial steps a vector loop takes
// before and after its whole steps. Each case runs into a separate buffer and in place.
TEST(ComposeKernels, OddLengthsOffsetsAndInPlace) {
    // The fixed seed gives the same bytes and amounts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    auto bytes = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(random());
        return v;
    };
    for (KernelLevel level : vectorKernelLevels(KernelLevel::sse2)) {
        const ComposeKernels& kernels = composeKernels(level);
        for (std::size_t pixels = 1; pixels <= 70; ++pixels) {
            for (std::size_t offset : {0, 1, 3}) {
                const auto a = static_cast<std::uint32_t>(random() % 256);
                for (int bpp : {3, 4}) {
                    // n counts the offset bytes too: 5 pixels at bpp 4 with offset 3 gives 23
                    // bytes.
                    const std::size_t n = pixels * bpp + offset;
                    const auto source = bytes(n), effect = bytes(n);
                    // Bytes past the frame's end must be left alone.
                    std::vector<std::uint8_t> expected = bytes(n + 40), actual = expected;
                    // The in-place buffer starts as the source, padded with 0xA5 to n + 40 bytes.
                    // Its scalar twin is a copy of it, so both runs start from identical bytes,
                    // guard bytes included.
                    std::vector<std::uint8_t> inPlace = source;
                    inPlace.resize(n + 40, 0xA5);
                    std::vector<std::uint8_t> inPlaceExpected = inPlace;
                    // bpp 3 drives over with a byte count and bpp 4 drives plus with a pixel
                    // count. Every pointer starts offset bytes in.
                    auto run = [&](const ComposeKernels& k, std::uint8_t* d, const std::uint8_t* s) {
                        if (bpp == 3)
                            k.over(d + offset, s + offset, effect.data() + offset, pixels * 3, a);
                        else
                            k.plus(d + offset, s + offset, effect.data() + offset, pixels, a);
                    };
                    run(composeKernels(KernelLevel::scalar), expected.data(), source.data());
                    run(kernels, actual.data(), source.data());
                    ASSERT_EQ(actual, expected) << kernelLevelName(level) << " bpp " << bpp << " pixels " << pixels;
                    // The same pointer is passed as destination and source, so the kernel reads
                    // bytes it is overwriting.
                    run(composeKernels(KernelLevel::scalar), inPlaceExpected.data(), inPlaceExpected.data());
                    run(kernels, inPlace.data(), inPlace.data());
                    ASSERT_EQ(inPlace, inPlaceExpected) << kernelLevelName(level) << " in place, bpp " << bpp;
                }
            }
        }
    }
}

// `size` bytes that start `offset` bytes after a 64-byte boundary and end
// where their allocation ends.
std::shared_ptr<std::uint8_t> placedBytes(std::size_t offset, std::size_t size, std::mt19937& random) {
    // The 64-byte aligned base plus offset gives the requested misalignment. All offset + size
    // bytes are filled, so nothing in the block is left uninitialised.
    auto* pBase = static_cast<std::uint8_t*>(::operator new(offset + size, std::align_val_t{64}));
    for (std::size_t i = 0; i < offset + size; ++i) pBase[i] = static_cast<std::uint8_t>(random());
    // The shared_ptr holds the offset pointer, but its deleter frees the base with the matching
    // aligned operator delete, because only the base came from new.
    return std::shared_ptr<std::uint8_t>(pBase + offset, [pBase](std::uint8_t*) {
        ::operator delete(pBase, std::align_val_t{64});
    });
}

// This covers all 64 × 64 pairs of source and effect offsets within a 64-byte line. The
// destination offset is derived from them, so loads and stores meet many mixes of alignment.
TEST(ComposeKernels, EveryAlignmentOfSourceEffectAndDestination) {
    std::mt19937 random(11);
    const ComposeKernels& reference = composeKernels(KernelLevel::scalar);
    for (KernelLevel level : vectorKernelLevels(KernelLevel::sse2)) {
        const ComposeKernels& kernels = composeKernels(level);
        for (std::size_t sourceOffset = 0; sourceOffset < 64; ++sourceOffset) {
            for (std::size_t effectOffset = 0; effectOffset < 64; ++effectOffset) {
                // For example, source 5 and effect 20 give destination (5 + 60) % 64 = 1.
                const std::size_t destinationOffset = (sourceOffset + 3 * effectOffset) % 64;
                const auto a = static_cast<std::uint32_t>(random() % 256);
                for (int bpp : {3, 4}) {
                    // Long enough for whole steps of every kind after the first partial one.
                    const std::size_t pixels = 93 + (sourceOffset + effectOffset) % 7;
                    // Pixel counts run from 93 to 99. Source 3 and effect 5 give 93 + 8 % 7 = 94
                    // pixels.
                    const std::size_t n = pixels * bpp;
                    const auto source = placedBytes(sourceOffset, n, random);
                    const auto effect = placedBytes(effectOffset, n, random);
                    const auto actual = placedBytes(destinationOffset, n, random);
                    // inPlace sits at the source's offset and holds the source's bytes, so the
                    // in-place run must give the same bytes as the out-of-place run.
                    const auto inPlace = placedBytes(sourceOffset, n, random);
                    std::copy_n(source.get(), n, inPlace.get());
                    std::vector<std::uint8_t> expected(n);
                    auto run = [&](const ComposeKernels& k, std::uint8_t* d, const std::uint8_t* s) {
                        if (bpp == 3)
                            k.over(d, s, effect.get(), n, a);
                        else
                            k.plus(d, s, effect.get(), pixels, a);
                    };
                    // Only the kernels under test get placed buffers; the reference writes into an
                    // ordinary vector.
                    run(reference, expected.data(), source.get());
                    run(kernels, actual.get(), source.get());
                    run(kernels, inPlace.get(), inPlace.get());
                    const std::vector<std::uint8_t> got(actual.get(), actual.get() + n);
                    const std::vector<std::uint8_t> gotInPlace(inPlace.get(), inPlace.get() + n);
                    ASSERT_EQ(got, expected) << kernelLevelName(level) << " bpp " << bpp << " source at "
                                             << sourceOffset << ", effect at " << effectOffset;
                    ASSERT_EQ(gotInPlace, expected) << kernelLevelName(level) << " in place, bpp " << bpp
                                                    << " source at " << sourceOffset << ", effect at "
                                                    << effectOffset;
                }
            }
        }
    }
}

}  // namespace
