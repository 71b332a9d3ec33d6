// Reading and writing pictures for qel-host. Frames are kept in the byte
// order video frames use: blue, green, red (and a fourth byte at 32 bits).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int fWidth = 0;
    int fHeight = 0;
    int fBytesPerPixel = 0;
    std::vector<std::uint8_t> fPixels;
};

inline constexpr int kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 64ll << 20;

// Why qel-host does not take a picture of this size ("with no pixels",
// "larger than qel-host takes (...)"); empty when it does.
std::string sizeRefusal(long long width, long long height);

// A PNG, JPEG or BMP picture. At 4 bytes per pixel the fourth byte is the
// picture's alpha, 255 when it has none. The header is read first: a picture
// without pixels or beyond the limits above is refused from it, and then no
// more is read than the header's picture needs, so a file that never ends is
// refused. Checksums, palettes and tables are checked before decoding. False
// with a one-line reason in `error`.
bool readPicture(const std::string& path, int bytesPerPixel, Picture& picture, std::string& error);

// Why qel-host writes no PNG under this name: its extension is another picture
// format's ("cannot write x.jpg: ..."); empty when it writes one.
std::string outputNameRefusal(const std::string& path);

// Writes the colour channels as an RGB PNG. A file at `path` appears complete
// or not at all: the picture is written under a name nobody can guess beside it
// and renamed over a regular file or a missing name. A FIFO or device is
// written in place; a symbolic link or folder is refused.
bool writePng(const std::string& path, const Picture& picture, std::string& error);
