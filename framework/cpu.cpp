#include "framework/cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// What is read once lives in atomics filled on first use, not in
// function-local statics: their guarded initialisation would bring the C++
// runtime's thread and exception support into the Windows DLLs. Threads that
// race on the first use compute the same answer.
constexpr int kUnread = -1;

#if QEL_AVX_KERNELS
enum : int { kRunsAvx2 = 1, kRunsAvx512 = 2 };

std::atomic<int> gFeatures{kUnread};

int features() {
    int bits = gFeatures.load(std::memory_order_relaxed);
    if (bits == kUnread) {
        __builtin_cpu_init();
        bits = 0;
        if (__builtin_cpu_supports("avx2")) {
            bits |= kRunsAvx2;
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("avx512vbmi"))
                bits |= kRunsAvx512;
        }
        gFeatures.store(bits, std::memory_order_relaxed);
    }
    return bits;
}
#endif

KernelLevel bestLevel() {
#if defined(QEL_FORCE_SCALAR) || !QEL_SSE2_KERNELS
    return KernelLevel::scalar;
#else
    for (KernelLevel level : {KernelLevel::avx512, KernelLevel::avx2})
        if (cpuRuns(level)) return level;
    return KernelLevel::sse2;
#endif
}

std::atomic<int> gLevelInUse{kUnread};

// strcmp, without adding an import to the DLLs.
bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Before any frame, the environment is read when the library loads.
struct ReadAtLoad {
    ReadAtLoad() { chosenKernelLevel(); }
} gReadAtLoad;

}  // namespace

const char* kernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::sse2:
        return "sse2";
    case KernelLevel::avx2:
        return "avx2";
    case KernelLevel::avx512:
        return "avx512";
    default:
        return "scalar";
    }
}

KernelLevel kernelLevelNamed(const char* pValue, KernelLevel best) {
    for (auto level : {KernelLevel::scalar, KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
        if (pValue != nullptr && sameText(pValue, kernelLevelName(level))) return std::min(level, best);
    return best;
}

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
    case KernelLevel::avx2:
        return (features() & kRunsAvx2) != 0;
    case KernelLevel::avx512:
        return (features() & kRunsAvx512) != 0;
#endif
    default:
        return false;
    }
}

KernelLevel chosenKernelLevel() {
    int level = gLevelInUse.load(std::memory_order_relaxed);
    // A level forced before the first use stays.
    if (level == kUnread) {
        const int start = static_cast<int>(kernelLevelNamed(std::getenv("QEL_KERNEL_LEVEL"), bestLevel()));
        if (gLevelInUse.compare_exchange_strong(level, start, std::memory_order_relaxed)) level = start;
    }
    return static_cast<KernelLevel>(level);
}

void forceKernelLevel(KernelLevel level) {
    if (cpuRuns(level)) gLevelInUse.store(static_cast<int>(level), std::memory_order_relaxed);
}
