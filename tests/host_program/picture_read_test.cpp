// qel-host reading pictures: the formats it takes, and files it refuses.
#include "tests/host_program/host_program.h"

namespace {

// A 24-bit BMP file declaring width x height (a negative height: top row
// first), with `pixels` after its 54-byte header, whatever their length.
std::string bmpFile(std::int32_t width, std::int32_t height, const std::string& pixels) {
    std::string bmp(54, '\0');
    auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[offset + i] = static_cast<char>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + pixels.size()), 4);
    put(10, 54, 4);  // where the pixels start
    put(14, 40, 4);  // the info header's size
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);  // planes
    put(28, 24, 2);  // bits per pixel
    return bmp + pixels;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(HostProgram, ReadsPngJpegAndBmpPictures) {
    constexpr int kWidth = 23, kHeight = 16;  // BMP rows of 69 bytes and 3 of padding
    const std::vector<std::uint8_t> picture = builtInPicture(kWidth, kHeight, false);
    const std::string png = (fDir / "in.png").string(), jpeg = (fDir / "in.jpg").string();
    ASSERT_TRUE(stbi_write_png(png.c_str(), kWidth, kHeight, 3, picture.data(), kWidth * 3));
    ASSERT_TRUE(stbi_write_jpg(jpeg.c_str(), kWidth, kHeight, 3, picture.data(), 90));
    auto bmpRow = [&](int y) {
        std::string row;
        for (int x = 0; x < kWidth; ++x)
            for (int c = 2; c >= 0; --c) row += static_cast<char>(picture[(y * kWidth + x) * 3 + c]);
        return row + std::string(3, '\0');
    };
    std::string bottomUp, topDown;
    for (int y = 0; y < kHeight; ++y) {
        bottomUp += bmpRow(kHeight - 1 - y);
        topDown += bmpRow(y);
    }
    const std::string bmp = (fDir / "in.bmp").string(), topBmp = (fDir / "top.bmp").string();
    writeFile(bmp, bmpFile(kWidth, kHeight, bottomUp));
    writeFile(topBmp, bmpFile(kWidth, -kHeight, topDown));

    std::vector<std::uint8_t> inverted(picture);
    for (std::uint8_t& byte : inverted) byte = static_cast<std::uint8_t>(255 - byte);
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", png})), inverted);
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", png, "--bits", "32"})), inverted);
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", bmp})), inverted);
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", topBmp, "--bits", "32"})), inverted);
    // A JPEG decodes to something near the picture: amount 0 must hand it back exactly.
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", jpeg, "--set", "FX Amount=0"})),
              decode(readFile(jpeg)));
}

// A PNG file whose header declares width x height: one real pixel, then the
// header's size fields and checksum rewritten. Only the header is to be read.
void writePngDeclaring(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::uint8_t pixel[3] = {1, 2, 3};
    ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 1, 3, pixel, 3));
    std::string png = readFile(path);
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    auto put32 = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) png[offset + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    std::uint32_t crc = 0xFFFFFFFFu;  // over the chunk's type and data
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<std::uint8_t>(png[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    std::ofstream(path, std::ios::binary) << png;
}

TEST_F(HostProgram, BadPicturesGetOneLineAndNoOutput) {
    const std::string text = (fDir / "notes.txt").string();
    std::ofstream(text) << "not a picture, not a library\n";
    const std::string wide = (fDir / "wide.png").string(), large = (fDir / "large.png").string();
    writePngDeclaring(wide, 18000, 18000);
    writePngDeclaring(large, 16384, 4097);
    const std::string empty = (fDir / "empty.png").string();
    writePngDeclaring(empty, 16, 0);
    // BMP rows past the end of the file would be read as zeros; PNG and JPEG
    // cut short are refused by their decoders.
    const std::string noPixels = (fDir / "no-pixels.bmp").string(), half = (fDir / "half.bmp").string(),
                      lowest = (fDir / "lowest.bmp").string(), none = (fDir / "0x0.bmp").string();
    writeFile(noPixels, bmpFile(4, 4, ""));
    writeFile(half, bmpFile(64, 48, std::string(64 * 3 * 24, '\x80')));
    writeFile(lowest, bmpFile(4, INT32_MIN, std::string(16, '\0')));
    writeFile(none, bmpFile(0, 0, ""));
    const std::vector<std::uint8_t> picture = builtInPicture(24, 16, false);
    const std::string cutPng = (fDir / "cut.png").string(), cutJpeg = (fDir / "cut.jpg").string();
    ASSERT_TRUE(stbi_write_png(cutPng.c_str(), 24, 16, 3, picture.data(), 24 * 3));
    ASSERT_TRUE(stbi_write_jpg(cutJpeg.c_str(), 24, 16, 3, picture.data(), 90));
    const std::string headBmp = (fDir / "head.bmp").string(), headJpeg = (fDir / "head.jpg").string();
    writeFile(headBmp, bmpFile(4, 4, "").substr(0, 30));
    writeFile(headJpeg, readFile(cutJpeg).substr(0, 100));  // before its frame header
    for (const std::string& path : {cutPng, cutJpeg}) {
        const std::string bytes = readFile(path);
        writeFile(path, bytes.substr(0, bytes.size() / 2));
    }
    const std::string output = (fOutDir / "frame.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"render", kTestPlugin, "--input", wide}, 1,
         "picture " + wide + " is 18000x18000, larger than qel-host takes"},
        {{"render", kTestPlugin, "--input", large}, 1, "picture " + large + " is 16384x4097, larger"},
        {{"render", kTestPlugin, "--input", (fDir / "missing.png").string()}, 1,
         "cannot read picture " + (fDir / "missing.png").string() + ": No such file"},
        {{"render", kTestPlugin, "--input", text}, 1,
         "cannot read picture " + text + ": not a PNG, JPEG or BMP picture"},
        {{"render", kTestPlugin, "--input", empty}, 1, "picture " + empty + " is 16x0, with no pixels"},
        {{"render", kTestPlugin, "--input", none, "--path", "multi"}, 1,
         "picture " + none + " is 0x0, with no pixels"},
        {{"render", kTestPlugin, "--input", noPixels}, 1,
         "picture " + noPixels + " is cut short: its pixels end at byte 102, the file at byte 54"},
        {{"render", kTestPlugin, "--input", half}, 1,
         "picture " + half + " is cut short: its pixels end at byte 9270, the file at byte 4662"},
        {{"render", kTestPlugin, "--input", lowest}, 1,
         "picture " + lowest + " is 4x2147483648, larger than qel-host takes"},
        {{"render", kTestPlugin, "--input", headBmp}, 1, "picture " + headBmp + " is cut short in its header"},
        {{"render", kTestPlugin, "--input", headJpeg}, 1, "picture " + headJpeg + " is cut short in its header"},
        {{"render", kTestPlugin, "--input", cutPng}, 1, "unsupported or damaged picture (Corrupt PNG)"},
        {{"render", kTestPlugin, "--input", cutJpeg}, 1, "unsupported or damaged picture (Corrupt JPEG)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", output});
        expectRefused(run(args), c.status, c.message);
    }
}

}  // namespace
