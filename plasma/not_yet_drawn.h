// Stand-in renderer for the plasma variations whose drawing is not written
// yet (2 to 5): it has the variation's members and builds its tables, but its
// effect image is the input unchanged. Each is replaced by a rules type on
// the wave machinery (plasma/wave_machinery.h) when its variation lands.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/renderer.h"
#include "plasma/wave_tables.h"

template <bool kUsesCosTable>
struct NotYetDrawnPlasma {
    float fRot1;
    float fRot2;
    float fRot3;
    std::int32_t* fSinTable;
};

template <>
struct NotYetDrawnPlasma<true> {
    float fRot1;
    float fRot2;
    float fRot3;
    std::int32_t* fSinTable;
    std::int32_t* fCosTable;
};

inline bool createRenderer(NotYetDrawnPlasma<false>& r) {
    r.fRot1 = r.fRot2 = r.fRot3 = 0.0f;
    return createWaveTables(r.fSinTable);
}

inline bool createRenderer(NotYetDrawnPlasma<true>& r) {
    r.fRot1 = r.fRot2 = r.fRot3 = 0.0f;
    return createWaveTables(r.fSinTable, r.fCosTable);
}

inline void releaseRenderer(NotYetDrawnPlasma<false>& r) {
    releaseWaveTable(r.fSinTable);
}

inline void releaseRenderer(NotYetDrawnPlasma<true>& r) {
    releaseWaveTable(r.fSinTable);
    releaseWaveTable(r.fCosTable);
}

template <bool kUsesCosTable>
void drawEffect(NotYetDrawnPlasma<kUsesCosTable>&, const EffectFrame& frame) {
    if (frame.width < 1 || frame.height < 1) return;
    std::memcpy(frame.pEffect, frame.pInput,
                static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) *
                    static_cast<std::size_t>(frame.bytesPerPixel));
}
