// What the plasma unit tests share: the wave tables, built once, and
// parameter lists from plain values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "framework/renderer.h"
#include "plasma/wave_machinery.h"
#include "plasma/wave_tables.h"

struct PlasmaTables {
    std::vector<std::int32_t> sin = std::vector<std::int32_t>(kWaveTableSize);
    std::vector<std::int32_t> cos = std::vector<std::int32_t>(kWaveTableSize);
    PlasmaTables() { buildSinCosTables(sin.data(), cos.data()); }
    WaveTables view() const { return {sin.data(), cos.data()}; }
};

inline const PlasmaTables& tables() {
    static const PlasmaTables t;
    return t;
}

inline std::vector<ParamValue> paramsOf(std::initializer_list<float> values) {
    std::vector<ParamValue> params;
    for (float v : values) params.push_back({v, {}});
    return params;
}
