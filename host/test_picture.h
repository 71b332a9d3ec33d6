#pragma once

#include <cstdint>
#include <vector>

// The built-in test picture: colour bars on top, a horizontal grey ramp and a
// colour gradient in the middle, a dark and a bright block at the bottom.
// bytesPerPixel 3 or 4 (the fourth byte is a gradient of its own).
std::vector<std::uint8_t> makeTestPicture(int width, int height, int bytesPerPixel);
