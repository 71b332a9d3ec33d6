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

// Rows y0 to y1 - 1 of a frame, kStep pixels a step, strip by strip, for the
// drivers of each level (avx2::drawStrips, avx512::drawStrips), into which it
// is inlined. The kernel has
//   void beginStrip(const StripWalk& strip);
//   void beginRow(std::int32_t y);
// and step(x, pIn, pOut) draws the kStep pixels from column x of the row,
// reading kStep x Bpp bytes at pIn and writing as many at pOut. The last
// pixels of a strip's row go through a whole step: the spare ones are drawn
// from zero bytes and dropped.
template <int kStep, int Bpp, class Kernel, class Step>
inline __attribute__((always_inline)) void drawStripsBy(Kernel& kernel, const Step& step, const EffectFrame& frame,
                                                        std::int32_t y0, std::int32_t y1) {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * Bpp;
    for (StripWalk strip(frame, y0, y1); strip.next();) {
        kernel.beginStrip(strip);
        const std::uint8_t* pInRow = frame.pInput + strip.start;
        std::uint8_t* pOutRow = frame.pEffect + strip.start;
        for (std::int32_t y = strip.top; y < strip.bottom; ++y, pInRow += rowBytes, pOutRow += rowBytes) {
            kernel.beginRow(y);
            const std::uint8_t* pIn = pInRow;
            std::uint8_t* pOut = pOutRow;
            std::int32_t x = strip.x0;
            for (; strip.x1 - x >= kStep; x += kStep, pIn += kStep * Bpp, pOut += kStep * Bpp) step(x, pIn, pOut);
            if (x < strip.x1) {
                const std::size_t bytes = static_cast<std::size_t>(strip.x1 - x) * Bpp;
                alignas(64) std::uint8_t in[kStep * Bpp] = {};
                alignas(64) std::uint8_t out[kStep * Bpp];
                std::memcpy(in, pIn, bytes);
                step(x, in, out);
                std::memcpy(pOut, out, bytes);
            }
        }
    }
}
