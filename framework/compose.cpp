#include <cstring>

#include "framework/framework.h"

std::int32_t composeFrame(std::uint8_t* pDestination, const std::uint8_t* pSource,
                          const std::uint8_t* pEffect, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t amount) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return kComposeBadPixel;
    if (width < 1 || height < 1) return kComposeBadSize;
    if (amount < 0) amount = 0;
    if (amount > 255) amount = 255;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t bytes = pixels * static_cast<std::size_t>(bytesPerPixel);
    if (pDestination != pSource) std::memcpy(pDestination, pSource, bytes);

    const std::uint32_t a = static_cast<std::uint32_t>(amount);
    const std::uint32_t keep = 255 - a;
    if (bytesPerPixel == 3) {
        // Porter-Duff over with constant alphas: the effect weighs a * a / 255.
        const std::uint32_t sourceWeight = keep * 255;
        const std::uint32_t effectWeight = a * a;
        for (std::size_t i = 0; i < bytes; ++i)
            pDestination[i] = static_cast<std::uint8_t>(
                (sourceWeight * pDestination[i] + effectWeight * pEffect[i] + 32512) / 65025);
    } else {
        // Porter-Duff plus on the colour bytes; the fourth byte stays the source's.
        for (std::size_t i = 0; i < bytes; i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                pDestination[i + c] = static_cast<std::uint8_t>(
                    (keep * pDestination[i + c] + a * pEffect[i + c] + 127) / 255);
    }
    return 0;
}
