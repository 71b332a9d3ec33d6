#include "host/picture_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <stb_image_write.h>

namespace {

void appendBytes(void* pContext, void* pData, int size) {
    auto* pOut = static_cast<std::vector<std::uint8_t>*>(pContext);
    const auto* pBytes = static_cast<const std::uint8_t*>(pData);
    pOut->insert(pOut->end(), pBytes, pBytes + size);
}

int processId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

bool writePng(const std::string& path, const Picture& picture, std::string& error) {
    const std::size_t pixels = static_cast<std::size_t>(picture.fWidth) * picture.fHeight;
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* pPixel = &picture.fPixels[i * picture.fBytesPerPixel];
        rgb[3 * i] = pPixel[2];
        rgb[3 * i + 1] = pPixel[1];
        rgb[3 * i + 2] = pPixel[0];
    }
    std::vector<std::uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, picture.fWidth, picture.fHeight, 3, rgb.data(),
                                picture.fWidth * 3)) {
        error = "cannot encode " + path + " as PNG";
        return false;
    }

    const std::string temporary = path + ".tmp" + std::to_string(processId());
    std::FILE* pFile = std::fopen(temporary.c_str(), "wb");
    if (pFile == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::error_code failure;
    if (std::fwrite(png.data(), 1, png.size(), pFile) != png.size())
        failure = std::error_code(errno, std::generic_category());
    if (std::fclose(pFile) != 0 && !failure) failure = std::error_code(errno, std::generic_category());
    // Replaces an older file of that name on every platform.
    if (!failure) std::filesystem::rename(temporary, path, failure);
    if (failure) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = "cannot write " + path + ": " + failure.message();
        return false;
    }
    return true;
}
