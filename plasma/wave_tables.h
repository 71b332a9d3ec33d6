// The sine and cosine tables every plasma wave value is read from.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kWaveTableSize = 65536;

// Where each table turns positive: entries rise ... rise + 255 (mod 512) lie
// within 1 ... 254, and T[i + 256] = -T[i] (the vector kernels rely on it).
inline constexpr std::int32_t kSinRise = 82;
inline constexpr std::int32_t kCosRise = 466;

// 255 x sin(-1 + i x 2pi/512), truncated toward zero, for i = 0 ... 65535:
// 128 whole periods, so an index masked to 16 bits stays on the wave.
void buildSinTable(std::int32_t* pSinTable);
// The same angles, cosine beside sine.
void buildSinCosTables(std::int32_t* pSinTable, std::int32_t* pCosTable);

// Allocate and fill an instance's tables. False when memory runs out; the
// pointers are then null and nothing is kept.
bool createWaveTables(std::int32_t*& pSinTable);
bool createWaveTables(std::int32_t*& pSinTable, std::int32_t*& pCosTable);
// Release what createWaveTables made; the pointers become null.
void releaseWaveTable(std::int32_t*& pTable);
