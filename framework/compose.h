// Composition: the effect image mixed over the input with the amount.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kComposeBadSize = -6;
inline constexpr std::int32_t kComposeBadPixel = -8;

std::int32_t composeFrame(std::uint8_t* pDestination, const std::uint8_t* pSource,
                          const std::uint8_t* pEffect, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t amount);
