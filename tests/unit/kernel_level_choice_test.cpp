// Which kernel level runs: the best the processor offers, or a lower one named
// by QEL_KERNEL_LEVEL. A build or a check that falls back to a lower level
// unasked, down to scalar, fails here; the processor's features are read here
// apart from the library's own check.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/kernel_levels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

KernelLevel processorsBest() {
#if defined(QEL_FORCE_SCALAR) || !(defined(__x86_64__) || defined(__i386__))
    return KernelLevel::scalar;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return KernelLevel::sse2;
    // The registers the system saves: 2 (xmm) and 4 (ymm); 32, 64 and 128 (AVX-512).
    unsigned saved = 0, savedHigh = 0;
    asm("xgetbv" : "=a"(saved), "=d"(savedHigh) : "c"(0));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_AVX2) == 0 || (saved & 0x6) != 0x6)
        return KernelLevel::sse2;
    const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
    if ((b & avx512) != avx512 || (c & bit_AVX512VBMI) == 0 || (saved & 0xE6) != 0xE6) return KernelLevel::avx2;
    return KernelLevel::avx512;
#endif
}

TEST(KernelLevelChoice, TheBestTheProcessorRunsOrTheOneNamed) {
    const char* pNamed = std::getenv("QEL_KERNEL_LEVEL");
    const KernelLevel best = processorsBest();
    EXPECT_STREQ(kernelLevelName(chosenKernelLevel()), kernelLevelName(kernelLevelNamed(pNamed, best)))
        << "QEL_KERNEL_LEVEL " << (pNamed != nullptr ? pNamed : "unset") << ", the processor's best "
        << kernelLevelName(best);
    for (KernelLevel level : {KernelLevel::scalar, KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
        EXPECT_EQ(cpuRuns(level), level <= best) << kernelLevelName(level);
}

TEST(KernelLevelChoice, NamesOfLevels) {
    struct Case {
        const char* pValue;
        KernelLevel best, expected;
    };
    const Case cases[] = {
        {nullptr, KernelLevel::avx2, KernelLevel::avx2},
        {"scalar", KernelLevel::avx512, KernelLevel::scalar},
        {"sse2", KernelLevel::avx512, KernelLevel::sse2},
        {"avx2", KernelLevel::avx512, KernelLevel::avx2},
        {"avx512", KernelLevel::avx512, KernelLevel::avx512},
        // A level the processor lacks gives the best it has.
        {"avx512", KernelLevel::avx2, KernelLevel::avx2},
        {"avx2", KernelLevel::sse2, KernelLevel::sse2},
        {"sse2", KernelLevel::scalar, KernelLevel::scalar},
        // Anything else is ignored.
        {"", KernelLevel::avx2, KernelLevel::avx2},
        {"AVX2", KernelLevel::avx512, KernelLevel::avx512},
        {"avx", KernelLevel::avx512, KernelLevel::avx512},
        {"avx2 ", KernelLevel::avx512, KernelLevel::avx512},
        {"avx5120", KernelLevel::avx512, KernelLevel::avx512},
        {"none", KernelLevel::sse2, KernelLevel::sse2},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(kernelLevelName(kernelLevelNamed(c.pValue, c.best)), kernelLevelName(c.expected))
            << '"' << (c.pValue != nullptr ? c.pValue : "(unset)") << "\", best " << kernelLevelName(c.best);
}

}  // namespace
