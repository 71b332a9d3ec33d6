// A plug-in for the framework's tests only: its effect image is 255 minus each
// input byte, and it counts the frames it drew.
#pragma once

#include "framework/plugin.h"

struct InvertRenderer {
    int fFramesDrawn;
};

inline bool createRenderer(InvertRenderer& renderer) {
    renderer.fFramesDrawn = 0;
    return true;
}

inline void releaseRenderer(InvertRenderer&) {}

inline void drawEffect(InvertRenderer& renderer, const EffectFrame& frame) {
    ++renderer.fFramesDrawn;
    const std::size_t bytes = static_cast<std::size_t>(frame.width) * frame.height * frame.bytesPerPixel;
    for (std::size_t i = 0; i < bytes; ++i) frame.pEffect[i] = static_cast<std::uint8_t>(255 - frame.pInput[i]);
}

struct TestInvertDefinition {
    static constexpr PluginIdentity kIdentity{
        "qtst", "QelTestInvert", 1, "Test plug-in: inverts its input",
        "QelTestInvert - Version 3.x - for the framework's tests only"};
    static constexpr ParamSpec kParams[] = {
        {0.53f, "Level"},
        {0.5f, "Mix"},
        {1.0f, "FX Amount"},
    };
    static constexpr std::uint32_t kAmountIndex = 2;
    using Renderer = InvertRenderer;
};
