#include "framework/cpu.h"

#include <atomic>

namespace {

KernelLevel bestLevel() {
#if defined(QEL_FORCE_SCALAR) || !QEL_SSE2_KERNELS
    return KernelLevel::scalar;
#else
    for (KernelLevel level : {KernelLevel::avx512, KernelLevel::avx2})
        if (cpuRuns(level)) return level;
    return KernelLevel::sse2;
#endif
}

std::atomic<KernelLevel>& levelInUse() {
    static std::atomic<KernelLevel> level{bestLevel()};
    return level;
}

}  // namespace

bool cpuRuns(KernelLevel level) {
    switch (level) {
    case KernelLevel::scalar:
        return true;
#if QEL_SSE2_KERNELS
    case KernelLevel::sse2:
        // Every x86_64 processor has it, and the 32-bit builds require it.
        return true;
#endif
#if QEL_AVX_KERNELS
    case KernelLevel::avx2: {
        static const bool avx2 = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return avx2;
    }
    case KernelLevel::avx512: {
        static const bool avx512 = [] {
            __builtin_cpu_init();
            return cpuRuns(KernelLevel::avx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
        }();
        return avx512;
    }
#endif
    default:
        return false;
    }
}

KernelLevel chosenKernelLevel() {
    return levelInUse().load(std::memory_order_relaxed);
}

void forceKernelLevel(KernelLevel level) {
    if (cpuRuns(level)) levelInUse().store(level, std::memory_order_relaxed);
}
