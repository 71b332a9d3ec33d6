// Which vector kernels run, chosen once from the processor's features. Every
// kernel has a portable scalar reference; the vectorised ones give the same bytes.
#pragma once

// The SSE2 kernels: every x86 build (the 32-bit ones compile with -msse2).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_SSE2_KERNELS 1
#else
#define QEL_SSE2_KERNELS 0
#endif

// The AVX2 and AVX-512 kernels: in the same builds, 32-bit ones included.
// Each kernel function carries its level's target attribute rather than its
// file a -m flag, so that inline code the kernels share with the scalar path
// is never compiled for a higher level (the linker may keep any one copy of
// an inline function).
#if QEL_SSE2_KERNELS
#define QEL_AVX_KERNELS 1
// Functions built for AVX2 run only after cpuRuns(KernelLevel::avx2) said yes.
#define QEL_TARGET_AVX2 __attribute__((target("avx2")))
// Functions built for AVX-512 (F, BW, DQ, VL, VBMI) run only after
// cpuRuns(KernelLevel::avx512) said yes.
#define QEL_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#else
#define QEL_AVX_KERNELS 0
#endif

// In order: a processor that runs a level runs every level before it.
enum class KernelLevel { scalar, sse2, avx2, avx512 };

// True when the processor can run kernels of that level.
bool cpuRuns(KernelLevel level);
// The level the kernels run at: the best the processor runs (always scalar in
// a build with QEL_FORCE_SCALAR or on a processor that is not x86), or a lower
// one named by the environment variable QEL_KERNEL_LEVEL, read once when the
// library loads, for benchmarks and diagnosis.
KernelLevel chosenKernelLevel();
// "scalar", "sse2", "avx2" or "avx512".
const char* kernelLevelName(KernelLevel level);
// The level a QEL_KERNEL_LEVEL value (a level's name) asks for where `best`
// is the best level at hand: that level, or `best` where it is higher than
// `best`; `best` for any other value and for none (null).
KernelLevel kernelLevelNamed(const char* pValue, KernelLevel best);
// For tests that compare levels: later frames run `level`, which must be one
// the processor runs.
void forceKernelLevel(KernelLevel level);
