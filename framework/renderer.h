// What the framework hands a renderer for one frame, and what it expects of one.
//
// A renderer is a plain struct whose data members are the renderer's `f`
// members of the instance (they sit behind the framework's fields of PlugObj),
// with three free functions found by overload resolution:
//
//   bool createRenderer(R& r);                       // last step of instantiate;
//                                                    // false (with nothing kept)
//                                                    // when a table cannot be had
//   void releaseRenderer(R& r);                      // after the framework's teardown
//   void drawEffect(R& r, const EffectFrame& frame); // the effect piece of renderEffect
//
// A renderer whose every effect pixel depends on that pixel's input alone may
// also offer the effect in two steps, so that the framework draws, composes and
// copies a frame a band of rows at a time while the band is in the cache:
//
//   P beginEffect(R& r, const EffectFrame& frame);   // the per-frame work
//   void drawEffectRows(R& r, const P& prepared, const EffectFrame& frame,
//                       std::int32_t y0, std::int32_t y1);  // rows y0 .. y1 - 1
//
// beginEffect followed by drawEffectRows over all rows is drawEffect.
//
// drawEffect runs after every opening check has passed: parameters are clamped
// (NaN passes), the input and effect buffers hold width x height x
// bytesPerPixel bytes, bytesPerPixel is 3 or 4. It advances the renderer's
// phases and writes every byte of the effect buffer and nothing else.
#pragma once

#include <cstdint>

struct ParamValue {
    float value;
    char display[16];
};

struct EffectFrame {
    const ParamValue* pParams;  // the instance's N parameters, in table order
    const std::uint8_t* pInput; // input slot 0, or the host's frame on the frame paths
    std::uint8_t* pEffect;      // fEffectBuffer
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
};
