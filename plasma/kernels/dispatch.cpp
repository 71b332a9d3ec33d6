// The plasma kernel tables of the vector levels, for choosePlasmaKernel.
#include "plasma/wave_machinery.h"

const PlasmaKernels* plasmaKernels(KernelLevel level) {
    switch (level) {
#if QEL_AVX_KERNELS
    case KernelLevel::avx512:
        return &gPlasmaAvx512;
    case KernelLevel::avx2:
        return &gPlasmaAvx2;
#endif
    default:
        return nullptr;
    }
}
