// A long run of creating, rendering at changing sizes and destroying must not
// grow the heap: what is allocated after the loop is what was allocated after
// its first rounds.
#include <gtest/gtest.h>

#include "tests/support/plugin_work.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEL_SANITIZER_ALLOCATOR 1
#endif

#if defined(QEL_SANITIZER_ALLOCATOR)
// The sanitizer runtimes' own count; GCC ships no header declaring it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Bytes the process holds in malloc'd blocks, or -1 where it cannot be read.
// The sanitizers count exactly; glibc also counts blocks parked in its
// per-thread caches, hence the tolerance.
long long allocatedBytes() {
#if defined(QEL_SANITIZER_ALLOCATOR)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

#if defined(QEL_SANITIZER_ALLOCATOR)
constexpr long long kTolerance = 256;
#else
constexpr long long kTolerance = 16 * 1024;
#endif

constexpr WorkSize kSizes[][2] = {
    {{64, 48, FF_DEPTH_32}, {1, 1, FF_DEPTH_24}},
    {{7, 5, FF_DEPTH_24}, {33, 17, FF_DEPTH_32}},
    {{0, 9, FF_DEPTH_24}, {13, 1, FF_DEPTH_24}},
    {{40, 30, FF_DEPTH_24}, {2, 64, FF_DEPTH_32}},
};
// A pass over the sizes warms the caches; the count after more passes is the
// same but for glibc's per-thread caches. 32-bit builds run under user-mode
// emulation here, where one plasma-noise table build takes a second.
constexpr int kWarmRounds = static_cast<int>(std::size(kSizes));
constexpr int kRounds = (sizeof(void*) == 4 ? 2 : 3) * kWarmRounds;

class Memory : public testing::TestWithParam<std::string> {};

TEST_P(Memory, LongRunKeepsTheHeapFlat) {
    if (allocatedBytes() < 0) GTEST_SKIP() << "no allocation count on this platform";
    auto plugin = loadPlugin(GetParam());
    ASSERT_TRUE(plugin);
    long long afterWarmRounds = 0;
    int failedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto& sizes = kSizes[round % std::size(kSizes)];
        const std::vector<std::uint8_t> out = runPluginWork(*plugin, static_cast<unsigned>(round), sizes, 2);
        const std::size_t expected = 2 * (sizes[0].bytes() + sizes[1].bytes());
        if (out.size() != expected) ++failedRounds;
        if (round == kWarmRounds - 1) afterWarmRounds = allocatedBytes();
    }
    EXPECT_EQ(failedRounds, 0);
    const long long afterLoop = allocatedBytes();
    EXPECT_LE(afterLoop - afterWarmRounds, kTolerance)
        << "allocated after the warm-up " << afterWarmRounds << ", after " << kRounds << " rounds " << afterLoop;
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Memory, testing::ValuesIn(allPluginPaths()),
                         [](const testing::TestParamInfo<std::string>& info) { return pluginName(info.param); });

}  // namespace
