/*
 * Fills one buffer of width x height x bytesPerPixel bytes pixel by pixel, the band chosen by
 * comparing y with fifths of the height.
 */
#include "host/test_picture.h"

std::vector<std::uint8_t> makeTestPicture(int width, int height, int bytesPerPixel) {
    static const std::uint8_t kBars[8][3] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * bytesPerPixel);
    std::size_t o = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, o += bytesPerPixel) {
            // Ramps from 0 at the first column to 255 at the last; width 5 gives 0, 63, 127, 191,
            // 255, and a single column stays 0 rather than dividing by zero.
            const int fx = width > 1 ? x * 255 / (width - 1) : 0;
            const int fy = height > 1 ? y * 255 / (height - 1) : 0;
            std::uint8_t rgb[3];
            // Height 10 gives bars on rows 0 to 3, the grey ramp on 4 and 5, the gradient on 6 and
            // 7 and the blocks on 8 and 9.
            if (y < height * 2 / 5) {
                const std::uint8_t* bar = kBars[x * 8 / (width > 0 ? width : 1)];
                for (int c = 0; c < 3; ++c) rgb[c] = bar[c];
            } else if (y < height * 3 / 5) {
                rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(fx);
            } else if (y < height * 4 / 5) {
                rgb[0] = static_cast<std::uint8_t>(fx);
                rgb[1] = static_cast<std::uint8_t>(fy);
                rgb[2] = static_cast<std::uint8_t>(255 - fx);
            } else {
                const std::uint8_t level = x < width / 2 ? 12 : 243;
                rgb[0] = rgb[1] = rgb[2] = level;
            }
            // Memory order blue, green, red, as video frames usually are.
            picture[o] = rgb[2];
            picture[o + 1] = rgb[1];
            picture[o + 2] = rgb[0];
            if (bytesPerPixel == 4) picture[o + 3] = static_cast<std::uint8_t>((fx + fy) / 2);
        }
    }
    return picture;
}
