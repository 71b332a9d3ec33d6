#include <cstring>

#include "framework/compose_kernels.h"
#include "framework/framework.h"

// The reference: the formulas exactly as defined, one byte at a time.

void composeOverScalar(std::uint8_t* pDestination, const std::uint8_t* pSource,
                const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    // Porter-Duff over with constant alphas: the effect weighs a * a / 255.
    const std::uint32_t sourceWeight = (255 - a) * 255;
    const std::uint32_t effectWeight = a * a;
    for (std::size_t i = 0; i < count; ++i)
        pDestination[i] = static_cast<std::uint8_t>(
            (sourceWeight * pSource[i] + effectWeight * pEffect[i] + 32512) / 65025);
}

void composePlusScalar(std::uint8_t* pDestination, const std::uint8_t* pSource,
                const std::uint8_t* pEffect, std::size_t count, std::uint32_t a) {
    // Porter-Duff plus on the colour bytes; the fourth byte stays the source's.
    const std::uint32_t keep = 255 - a;
    for (std::size_t i = 0; i < count * 4; i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            pDestination[i + c] = static_cast<std::uint8_t>(
                (keep * pSource[i + c] + a * pEffect[i + c] + 127) / 255);
        pDestination[i + 3] = pSource[i + 3];
    }
}

const ComposeKernels& composeKernels(KernelLevel level) {
    static constexpr ComposeKernels scalar{composeOverScalar, composePlusScalar};
    switch (level) {
#if QEL_AVX_KERNELS
    case KernelLevel::avx512:
        return gComposeAvx512;
    case KernelLevel::avx2:
        return gComposeAvx2;
#endif
#if QEL_SSE2_KERNELS
    case KernelLevel::sse2:
        return gComposeSse2;
#endif
    default:
        return scalar;
    }
}

std::int32_t composeFrame(std::uint8_t* pDestination, const std::uint8_t* pSource,
                          const std::uint8_t* pEffect, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t amount) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return kComposeBadPixel;
    if (width < 1 || height < 1) return kComposeBadSize;
    if (amount < 0) amount = 0;
    if (amount > 255) amount = 255;
    const ComposeKernels& kernels = composeKernels(chosenKernelLevel());
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto a = static_cast<std::uint32_t>(amount);
    // Each kernel reads the source and writes every byte of the destination,
    // which is the copy followed by the composition in place.
    if (bytesPerPixel == 3)
        kernels.over(pDestination, pSource, pEffect, pixels * 3, a);
    else
        kernels.plus(pDestination, pSource, pEffect, pixels, a);
    return 0;
}
