// The vector kernel levels this processor runs, for tests that compare each
// with the scalar reference.
#pragma once

#include <vector>

#include "framework/cpu.h"

inline std::vector<KernelLevel> vectorKernelLevels(KernelLevel lowest = KernelLevel::avx2) {
    std::vector<KernelLevel> levels;
    for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
        if (level >= lowest && cpuRuns(level)) levels.push_back(level);
    return levels;
}

inline const char* kernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::sse2: return "sse2";
    case KernelLevel::avx2: return "avx2";
    case KernelLevel::avx512: return "avx512";
    default: return "scalar";
    }
}
