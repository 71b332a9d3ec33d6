// How the vector kernels walk a frame: in strips of at most kStripWidth
// columns (one strip in frames up to that wide) and kStripRows rows, so that a
// kernel can keep per-column values of a strip on its stack, and in steps of
// a level's vector width with one policy for the last pixels of a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/renderer.h"

inline constexpr std::int32_t kStripWidth = 2048;
inline constexpr std::int32_t kStripRows = 256;

// The strips of rows y0 to y1 - 1 of a frame, in drawing order: while next()
// answers true, columns x0 ... x1 - 1 of rows top ... bottom - 1, and start,
// the byte offset of the strip's first pixel.
struct StripWalk {
    std::int32_t width, last;
    std::size_t rowBytes, pixelBytes;
    std::int32_t x0 = 0, x1 = 0, top, bottom;
    std::size_t start = 0;

    StripWalk(const EffectFrame& frame, std::int32_t y0, std::int32_t y1)
        : width(frame.width), last(y1), rowBytes(static_cast<std::size_t>(frame.width) * frame.bytesPerPixel),
          pixelBytes(static_cast<std::size_t>(frame.bytesPerPixel)), top(y0), bottom(y0) {}

    bool next() {
        if (x1 > 0) {
            x0 = x1;
            if (x0 >= width) {
                x0 = 0;
                top = bottom;
            }
        }
        if (top >= last || width <= 0) return false;
        x1 = width - x0 > kStripWidth ? x0 + kStripWidth : width;
        bottom = last - top > kStripRows ? top + kStripRows : last;
        start = static_cast<std::size_t>(top) * rowBytes + static_cast<std::size_t>(x0) * pixelBytes;
        return true;
    }
};

// The last pixels of a strip's row, fewer than a step of kStep, go through a
// whole step from a zeroed buffer, and the spare ones are dropped:
//   last.take(pIn, count);
//   (draw kStep pixels from last.in into last.out)
//   last.copyTo(pOut);
// A driver whose step is large gives the whole steps and the last one a
// single call of the step, choosing its pointers, so that the step is inlined
// there once; a small step is cheaper drawn twice than chosen for every step.
template <int kStep, int Bpp>
struct LastPixels {
    alignas(64) std::uint8_t in[kStep * Bpp];
    alignas(64) std::uint8_t out[kStep * Bpp];
    std::size_t bytes = 0;

    void take(const std::uint8_t* pIn, std::int32_t count) {
        bytes = static_cast<std::size_t>(count) * Bpp;
        std::memset(in, 0, sizeof in);
        std::memcpy(in, pIn, bytes);
    }
    void copyTo(std::uint8_t* pOut) const { std::memcpy(pOut, out, bytes); }
};
