/*
 * Fills lookup tables of kWaveTableSize int32 entries with 255 times the sine (and optionally
 * cosine) of an angle that grows by 2pi/512 per entry, truncated to integers. The create functions
 * allocate without throwing and report failure by returning false; release frees a table and
 * resets the caller's pointer.
 */
#include "plasma/wave_tables.h"

#include <cmath>
#include <new>

#include "framework/numeric.h"

namespace {

// 2pi/512 exactly as a double: the angles must stay doubles, single
// precision would change entries.
constexpr double kAngleStep = 0.01227184630308513;

// Entry 0 sits at -1 radian rather than 0, and each 512 entries advance one full turn.
double angleAt(std::int32_t i) {
    return -1.0 + static_cast<double>(i) * kAngleStep;
}

std::int32_t* newTable() {
    return new (std::nothrow) std::int32_t[kWaveTableSize];
}

}  // namespace

void buildSinTable(std::int32_t* pSinTable) {
    for (std::int32_t i = 0; i < kWaveTableSize; ++i)
        pSinTable[i] = truncToInt32(255.0 * std::sin(angleAt(i)));
}

void buildSinCosTables(std::int32_t* pSinTable, std::int32_t* pCosTable) {
    for (std::int32_t i = 0; i < kWaveTableSize; ++i) {
        const double angle = angleAt(i);
        pSinTable[i] = truncToInt32(255.0 * std::sin(angle));
        pCosTable[i] = truncToInt32(255.0 * std::cos(angle));
    }
}

bool createWaveTables(std::int32_t*& pSinTable) {
    pSinTable = newTable();
    if (pSinTable == nullptr) return false;
    buildSinTable(pSinTable);
    return true;
}

// When the cosine allocation fails, the sine table is released too, so on false both pointers come
// back null.
bool createWaveTables(std::int32_t*& pSinTable, std::int32_t*& pCosTable) {
    pSinTable = newTable();
    pCosTable = pSinTable != nullptr ? newTable() : nullptr;
    if (pCosTable == nullptr) {
        releaseWaveTable(pSinTable);
        return false;
    }
    buildSinCosTables(pSinTable, pCosTable);
    return true;
}

// Resetting to null makes a second release a harmless delete of a null pointer.
void releaseWaveTable(std::int32_t*& pTable) {
    delete[] pTable;
    pTable = nullptr;
}
