#include "host/picture_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <stb_image.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

// The decoder takes a file's length as an int.
constexpr std::size_t kMaxFileBytes = INT_MAX;
constexpr std::size_t kSignatureBytes = 8;

enum class Format { kNone, kPng, kJpeg, kBmp };

// The format a file's first bytes name, as the decoder tells them apart.
Format formatOf(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return Format::kPng;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return Format::kJpeg;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::kBmp;
    return Format::kNone;
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

std::uint32_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// What a picture's header says. fPixelsAt is where a BMP's rows start: its
// decoder reads zeros past the end of the file, so the rows are checked
// against the file's length. The others refuse a file cut short themselves
// (the PNG decoder needs every chunk up to IEND, the JPEG decoder its end
// marker), so fPixelsAt is -1 for them.
struct Header {
    long long fWidth = 0;
    long long fHeight = 0;
    long long fPixelsAt = -1;
    long long fBitsPerPixel = 0;
};

// False with the reason in `error`, which names the picture as `name`.
bool readJpegHeader(const std::vector<std::uint8_t>& bytes, const std::string& name, Header& header,
                    std::string& error) {
    std::size_t at = 2;
    for (;;) {
        // Stray bytes between segments and fill bytes before a marker are passed
        // over, as the decoder does.
        while (at < bytes.size() && bytes[at] != 0xFF) ++at;
        while (at < bytes.size() && bytes[at] == 0xFF) ++at;
        if (at >= bytes.size()) break;
        const std::uint8_t marker = bytes[at++];
        if (marker == 0xD9 || marker == 0xDA) {
            error = "cannot read " + name + ": damaged picture (a JPEG scan before its frame header)";
            return false;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no segment
        if (at + 2 > bytes.size()) break;
        if (marker >= 0xC0 && marker <= 0xC2) {  // the frame headers the decoder reads
            if (at + 7 > bytes.size()) break;
            header.fHeight = bigEndian(bytes, at + 3, 2);
            header.fWidth = bigEndian(bytes, at + 5, 2);
            return true;
        }
        at += bigEndian(bytes, at, 2);
    }
    error = name + " is cut short in its header";
    return false;
}

bool readHeader(const std::vector<std::uint8_t>& bytes, const std::string& name, Header& header,
                std::string& error) {
    const Format format = formatOf(bytes);
    if (format == Format::kNone) {
        error = "cannot read " + name + ": not a PNG, JPEG or BMP picture";
        return false;
    }
    if (format == Format::kJpeg) return readJpegHeader(bytes, name, header, error);
    if (format == Format::kPng) {
        if (bytes.size() < 24) {
            error = name + " is cut short in its header";
            return false;
        }
        if (bigEndian(bytes, 12, 4) != 0x49484452) {  // IHDR
            error = "cannot read " + name + ": damaged picture (a PNG without IHDR first)";
            return false;
        }
        header.fWidth = bigEndian(bytes, 16, 4);
        header.fHeight = bigEndian(bytes, 20, 4);
        return true;
    }
    // BMP: the decoder takes the width as unsigned, and a negative height for
    // rows stored top first. The height's size is taken here, in a type where
    // the least int has one; the decoder never meets a height beyond the limits.
    const std::uint32_t infoBytes = bytes.size() >= 18 ? littleEndian(bytes, 14, 4) : 0;
    if (bytes.size() < 18 || bytes.size() < 14ull + infoBytes) {
        error = name + " is cut short in its header";
        return false;
    }
    if (infoBytes != 12 && infoBytes != 40 && infoBytes != 56 && infoBytes != 108 && infoBytes != 124) {
        error = "cannot read " + name + ": unsupported picture (a BMP header of " +
                std::to_string(infoBytes) + " bytes)";
        return false;
    }
    header.fPixelsAt = littleEndian(bytes, 10, 4);
    if (infoBytes == 12) {
        header.fWidth = littleEndian(bytes, 18, 2);
        header.fHeight = littleEndian(bytes, 20, 2);
        header.fBitsPerPixel = littleEndian(bytes, 24, 2);
    } else {
        header.fWidth = littleEndian(bytes, 18, 4);
        header.fHeight = std::llabs(static_cast<std::int32_t>(littleEndian(bytes, 22, 4)));
        header.fBitsPerPixel = littleEndian(bytes, 28, 2);
    }
    return true;
}

}  // namespace

std::string sizeRefusal(long long width, long long height) {
    if (width <= 0 || height <= 0) return "with no pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return "larger than qel-host takes (" + std::to_string(kMaxPictureSide) +
               " pixels on a side, " + std::to_string(kMaxPicturePixels) + " pixels)";
    return "";
}

bool readPicture(const std::string& path, int bytesPerPixel, Picture& picture, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read picture " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get())) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Known from the first bytes: a file that is no picture may never end (a device).
        if (bytes.size() >= kSignatureBytes && formatOf(bytes) == Format::kNone) break;
        if (bytes.size() > kMaxFileBytes) {
            error = "picture " + path + " is larger than qel-host takes (" +
                    std::to_string(kMaxFileBytes) + " bytes)";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        error = "cannot read picture " + path + ": " + std::strerror(errno);
        return false;
    }

    // From the header alone: decoding a huge picture takes minutes and gigabytes.
    Header header;
    if (!readHeader(bytes, "picture " + path, header, error)) return false;
    const std::string size = std::to_string(header.fWidth) + "x" + std::to_string(header.fHeight);
    const std::string refusal = sizeRefusal(header.fWidth, header.fHeight);
    if (!refusal.empty()) {
        error = "picture " + path + " is " + size + ", " + refusal;
        return false;
    }
    if (header.fPixelsAt >= 0) {
        const long long rowBytes = (header.fWidth * header.fBitsPerPixel + 31) / 32 * 4;
        const long long needed = header.fPixelsAt + rowBytes * header.fHeight;
        if (static_cast<long long>(bytes.size()) < needed) {
            error = "picture " + path + " is cut short: its pixels end at byte " +
                    std::to_string(needed) + ", the file at byte " + std::to_string(bytes.size());
            return false;
        }
    }

    int width = 0, height = 0, channels = 0;
    stbi_uc* pData = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                           &height, &channels, bytesPerPixel);
    if (pData == nullptr) {
        error = "cannot read picture " + path + ": unsupported or damaged picture (" +
                stbi_failure_reason() + ")";
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> data(pData, stbi_image_free);
    // The limits hold only if the decoder read the header read above.
    if (width != header.fWidth || height != header.fHeight) {
        error = "cannot read picture " + path + ": damaged picture (its header says " + size +
                ", its pixels " + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height * bytesPerPixel;
    picture.fWidth = width;
    picture.fHeight = height;
    picture.fBytesPerPixel = bytesPerPixel;
    picture.fPixels.assign(pData, pData + count);
    for (std::size_t o = 0; o < count; o += bytesPerPixel)
        std::swap(picture.fPixels[o], picture.fPixels[o + 2]);
    return true;
}
