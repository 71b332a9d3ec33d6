// A byte table as the AVX2 kernels read it (pixels_avx2.h): each entry's
// byte (low) and that byte xor-ed with the entry 16 before (steps), so that a
// read may take any 16 entries as a row.
#pragma once

#include <cstdint>

// `count` entries of a table of `period` values, repeated: their low bytes at
// pLow and their steps at pSteps.
template <class Value>
void fillByteRows(const Value* pValues, std::int32_t period, std::int32_t count, std::uint8_t* pLow,
                  std::uint8_t* pSteps) {
    for (std::int32_t i = 0, j = 0; i < count; ++i, j = j + 1 == period ? 0 : j + 1)
        pLow[i] = static_cast<std::uint8_t>(pValues[j]);
    for (std::int32_t i = 0; i < count; ++i)
        pSteps[i] = static_cast<std::uint8_t>(pLow[i] ^ (i >= 16 ? pLow[i - 16] : pLow[i + period - 16]));
}
