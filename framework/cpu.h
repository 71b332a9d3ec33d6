// Which vector kernels this processor can run, read once. Every kernel has a
// portable scalar reference; the vectorised ones give the same bytes.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_X86_KERNELS 1
#else
#define QEL_X86_KERNELS 0
#endif

#if QEL_X86_KERNELS
// Functions built for AVX2 run only after cpuHasAvx2() said yes.
#define QEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

enum class KernelLevel { scalar, sse2, avx2 };

// The best level this processor runs; scalar when the build forces it
// (QEL_FORCE_SCALAR) or on a processor that is not x86.
KernelLevel chosenKernelLevel();
// True when the processor can run kernels of that level, whatever was chosen.
bool cpuRuns(KernelLevel level);
