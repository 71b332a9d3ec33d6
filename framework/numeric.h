// Float-to-integer conversion without undefined behaviour: truncation toward
// zero, 0 for NaN, saturation outside the signed 32-bit range.
#pragma once

#include <cstdint>

template <class T>
constexpr std::int32_t truncToInt32(T value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<T>(2147483648.0)) return INT32_MAX;
    if (value <= static_cast<T>(-2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}
