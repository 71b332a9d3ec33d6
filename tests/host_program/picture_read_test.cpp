// qel-host reading pictures: the formats it takes, and files it refuses.
#include "tests/host_program/host_program.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::string_literals;

// A BMP file declaring width x height (a negative height: top row first) at
// `bits` per pixel, with its palette (4 bytes a colour) and then `pixels`
// after its 40-byte info header, whatever their length.
std::string bmpFile(std::int32_t width, std::int32_t height, const std::string& pixels,
                    int bits = 24, const std::string& palette = "", std::uint32_t compression = 0) {
    std::string bmp(54, '\0');
    auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[offset + i] = static_cast<char>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + palette.size() + pixels.size()), 4);
    put(10, static_cast<std::uint32_t>(54 + palette.size()), 4);  // where the pixels start
    put(14, 40, 4);  // the info header's size
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);  // planes
    put(28, static_cast<std::uint32_t>(bits), 2);
    put(30, compression, 4);
    return bmp + palette + pixels;
}

std::string bigEndian(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian(crc32(type + data));
}

const std::string kPngSignature = "\x89PNG\r\n\x1A\n";

std::string pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    return pngChunk("IHDR", bigEndian(width) + bigEndian(height) + static_cast<char>(depth) +
                                static_cast<char>(colourType) + std::string(3, '\0'));
}

// A zlib stream holding `raw` in one stored (uncompressed) block.
std::string storedZlib(const std::string& raw) {
    std::uint32_t a = 1, b = 0;
    for (char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    const auto size = static_cast<std::uint16_t>(raw.size());
    const char block[5] = {1, static_cast<char>(size), static_cast<char>(size >> 8),
                           static_cast<char>(~size), static_cast<char>(~size >> 8)};
    return "\x78\x01"s + std::string(block, 5) + raw + bigEndian(b << 16 | a);
}

// A progressive JPEG of 16 x 8 pixels, its colour halved both ways, a restart
// marker after every block and a comment (as libjpeg's cjpeg and wrjpgcom write).
std::string progressiveJpeg() {
    const char* pHex =
        "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a1816"
        "16183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c6567"
        "63ffdb0043011112121815182f1a1a2f63423842636363636363636363636363636363636363636363636363"
        "6363636363636363636363636363636363636363636363636363fffe000571656cffc2001108000800100301"
        "2200021101031101ffc4001500010100000000000000000000000000000005ffc40015010101000000000000"
        "00000000000000000305ffdd00040001ffda000c0301000210031000000198292fffc4001510010100000000"
        "000000000000000000000012ffda0008010100010502a7ffd0a7ffc400161100030000000000000000000000"
        "000000000314ffda0008010301013f01a187ffc40017110003010000000000000000000000000000031451ff"
        "da0008010201013f0195787fffc40014100100000000000000000000000000000000ffda0008010100063f02"
        "7fffd07fffc40014100100000000000000000000000000000000ffda0008010100013f217fffd07fffda000c"
        "030100020003000000100bffc4001511010100000000000000000000000000000061ffda0008010301013f10"
        "b3ffc40014110100000000000000000000000000000000ffda0008010201013f102fffc40015100101000000"
        "00000000000000000000000071ffda0008010100013f10a7ffd0a7ffd9";
    std::string bytes;
    for (const char* p = pHex; *p != '\0'; p += 2)
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return bytes;
}

std::vector<std::uint8_t> inverted(std::vector<std::uint8_t> pixels) {
    for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(255 - byte);
    return pixels;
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

// Pictures whose chunks, segments or headers qel-host passes over or rewrites
// before the image library decodes them.
TEST_F(HostProgram, ReadsPalettesMetadataAndProgressiveScans) {
    // Text between two parts of the pixels.
    const std::vector<std::uint8_t> picture = builtInPicture(9, 7, false);
    const std::string png = (fDir / "text.png").string();
    ASSERT_TRUE(stbi_write_png(png.c_str(), 9, 7, 3, picture.data(), 9 * 3));
    const std::string plain = readFile(png);
    const std::size_t idat = plain.find("IDAT") - 4;
    const std::size_t length = static_cast<std::uint8_t>(plain[idat + 2]) << 8 |
                               static_cast<std::uint8_t>(plain[idat + 3]);
    const std::string data = plain.substr(idat + 8, length);
    writeFile(png, plain.substr(0, idat) + pngChunk("IDAT", data.substr(0, 5)) +
                       pngChunk("tEXt", "Comment\0qel"s) + pngChunk("IDAT", data.substr(5)) +
                       plain.substr(idat + 12 + length));
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", png})), inverted(picture));

    // A palette picture at 2 bits a pixel, its rows filtered each another way.
    const std::string palettePng = (fDir / "palette.png").string();
    const std::string rows = "\0\x1B"s + "\x01\x41" + "\x03\x00"s + "\x04\xE4";
    writeFile(palettePng, kPngSignature + pngHeader(4, 4, 2, 3) +
                              pngChunk("PLTE", "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0") +
                              pngChunk("IDAT", storedZlib(rows)) + pngChunk("IEND", ""));
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", palettePng})),
              inverted(decode(readFile(palettePng))));

    // An 8-bit BMP whose palette holds only the colours its pixels use.
    const std::string paletteBmp = (fDir / "palette.bmp").string();
    writeFile(paletteBmp,
              bmpFile(3, 2, "\0\1\2\0\2\1\0\0"s, 8, "\x10\x20\x30\0\x40\x50\x60\0\x70\x80\x90\0"s));
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", paletteBmp})),
              inverted(decode(readFile(paletteBmp))));

    // A 1-bit BMP with a 12-byte header, whose palette has 3 bytes a colour:
    // blue and red, the bottom row first. The library alone misreads it.
    std::string core =
        "BM"s + std::string(24, '\0') + "\xFF\0\0\0\0\xFF"s + "\xA0\0\0\0\x50\0\0\0"s;
    core[10] = 32;  // where the pixels start
    core[14] = 12;  // the info header's size
    core[18] = 4;   // width
    core[20] = 2;   // height
    core[22] = 1;   // planes
    core[24] = 1;   // bits per pixel
    const std::string coreBmp = (fDir / "core.bmp").string();
    writeFile(coreBmp, core);
    const std::vector<std::uint8_t> blue = {0, 0, 255}, red = {255, 0, 0};
    std::vector<std::uint8_t> expected;
    for (int colour : {0, 1, 0, 1, 1, 0, 1, 0})
        expected.insert(expected.end(), (colour ? red : blue).begin(), (colour ? red : blue).end());
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", coreBmp})), inverted(expected));

    const std::string jpeg = (fDir / "progressive.jpg").string();
    writeFile(jpeg, progressiveJpeg());
    const std::vector<std::uint8_t> decoded = decode(readFile(jpeg));
    ASSERT_EQ(decoded.size(), 16u * 8 * 3);
    EXPECT_EQ(decode(render(kTestPlugin, {"--input", jpeg})), inverted(decoded));
}

// A PNG file whose header declares width x height: one real pixel, then its
// header chunk made anew with that size. Only the header is to be read.
void writePngDeclaring(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::uint8_t pixel[3] = {1, 2, 3};
    ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 1, 3, pixel, 3));
    const std::string png = readFile(path);
    const std::string header = pngHeader(1, 1, 8, 2);  // 8-bit RGB, as written
    ASSERT_EQ(png.compare(kPngSignature.size(), header.size(), header), 0);
    writeFile(path, kPngSignature + pngHeader(width, height, 8, 2) +
                        png.substr(kPngSignature.size() + header.size()));
}

TEST_F(HostProgram, BadPicturesGetOneLineAndNoOutput) {
    const std::string text = (fDir / "notes.txt").string();
    std::ofstream(text) << "not a picture, not a library\n";
    const std::string wide = (fDir / "wide.png").string(), large = (fDir / "large.png").string();
    writePngDeclaring(wide, 18000, 18000);
    writePngDeclaring(large, 16384, 4097);
    const std::string empty = (fDir / "empty.png").string();
    writePngDeclaring(empty, 16, 0);
    // Cut short: the decoder would read a BMP's missing rows as zeros.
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
    const std::string jpegBytes = readFile(cutJpeg);
    const std::string headBmp = (fDir / "head.bmp").string(),
                      headJpeg = (fDir / "head.jpg").string(),
                      tablesJpeg = (fDir / "tables.jpg").string();
    writeFile(headBmp, bmpFile(4, 4, "").substr(0, 30));
    writeFile(headJpeg, jpegBytes.substr(0, 100));  // before its frame header
    writeFile(tablesJpeg, jpegBytes.substr(0, 200));  // in its Huffman tables
    for (const std::string& path : {cutPng, cutJpeg}) {
        const std::string bytes = readFile(path);
        writeFile(path, bytes.substr(0, bytes.size() / 2));
    }
    // Palettes and tables the decoder would take from memory the file never set.
    const std::string palette = "\x10\x20\x30\0\x40\x50\x60\0"s;
    const std::string paletteBmp = bmpFile(4, 1, "\x00\x01\xFF\x01"s, 8, palette);
    const std::string shortBmp = (fDir / "short.bmp").string(),
                      insideBmp = (fDir / "inside.bmp").string(),
                      zeroBmp = (fDir / "zero.bmp").string(),
                      shortPng = (fDir / "short.png").string();
    writeFile(shortBmp, paletteBmp);
    writeFile(insideBmp, paletteBmp.substr(0, 10) + '\x14' + paletteBmp.substr(11));
    writeFile(zeroBmp, paletteBmp.substr(0, 10) + '\0' + paletteBmp.substr(11));
    writeFile(shortPng, kPngSignature + pngHeader(2, 1, 8, 3) +
                            pngChunk("PLTE", "\x10\x20\x30\x40\x50\x60") +
                            pngChunk("IDAT", storedZlib("\0\x01\x03"s)) + pngChunk("IEND", ""));
    const std::string noTable = (fDir / "no-table.jpg").string();
    std::string table = jpegBytes;
    table[table.find("\xFF\xC0") + 12] = 3;  // the first colour component's quantization table
    writeFile(noTable, table);
    // Run-length coded: shorter than its rows unpacked.
    const std::string rle = (fDir / "rle.bmp").string();
    writeFile(rle,
              bmpFile(16, 4, "\x10\x01\0\0\x10\x01\0\0\x10\x01\0\0\x10\x01\0\1"s, 8, palette, 1));
    // One byte of a PNG's pixels flipped; and one flipped among its unpacked
    // pixels, under a chunk checksum made anew.
    const std::string flipped = (fDir / "flipped.png").string(),
                      stored = (fDir / "stored.png").string();
    ASSERT_TRUE(stbi_write_png(flipped.c_str(), 24, 16, 3, picture.data(), 24 * 3));
    std::string flip = readFile(flipped);
    flip[flip.find("IDAT") + 10] ^= 0x10;
    writeFile(flipped, flip);
    std::string zlib = storedZlib("\0\x10\x20\x30"s);
    zlib[8] ^= 0x01;
    writeFile(stored, kPngSignature + pngHeader(3, 1, 8, 0) + pngChunk("IDAT", zlib) +
                          pngChunk("IEND", ""));
    const std::string output = (fOutDir / "frame.png").string();
    const RefusalCase cases[] = {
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
        {{"render", kTestPlugin, "--input", cutPng}, 1,
         "picture " + cutPng + " is cut short: it ends at byte " +
             std::to_string(fs::file_size(cutPng)) + ", before its IEND chunk"},
        {{"render", kTestPlugin, "--input", cutJpeg}, 1,
         "picture " + cutJpeg + " is cut short: it ends at byte " +
             std::to_string(fs::file_size(cutJpeg)) + ", before its end marker"},
        {{"render", kTestPlugin, "--input", tablesJpeg}, 1,
         "picture " + tablesJpeg + " is cut short: it ends at byte 200, before its end marker"},
        {{"render", kTestPlugin, "--input", shortBmp}, 1,
         "cannot read picture " + shortBmp +
             ": damaged picture (a palette of 2 colours for pixel values up to 255)"},
        {{"render", kTestPlugin, "--input", insideBmp}, 1,
         "damaged picture (its pixels start at byte 20, inside its headers)"},
        {{"render", kTestPlugin, "--input", zeroBmp}, 1,
         "damaged picture (its pixels start at byte 0, inside its headers)"},
        {{"render", kTestPlugin, "--input", shortPng}, 1,
         "damaged picture (a palette of 2 colours for pixel values up to 3)"},
        {{"render", kTestPlugin, "--input", noTable}, 1,
         "damaged picture (a JPEG colour component whose quantization table is not defined)"},
        {{"render", kTestPlugin, "--input", rle}, 1,
         "cannot read picture " + rle + ": run-length coded BMP is not supported"},
        {{"render", kTestPlugin, "--input", flipped}, 1,
         "damaged picture (the checksum of its IDAT chunk does not match)"},
        {{"render", kTestPlugin, "--input", stored}, 1,
         "damaged picture (the zlib checksum of its pixels does not match)"},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", output});
        expectRefused(run(args), c.status, c.message);
    }
}

// Writes `head` and then `tail` over and over into a new FIFO at `path`, until
// its reader closes it.
class EndlessStream {
public:
    EndlessStream(const std::string& path, const std::string& head, const std::string& tail)
        : fPath(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        fWriter = std::thread([this, head, tail] {
            // A write to the closed FIFO fails here instead of raising SIGPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = open(fPath.c_str(), O_WRONLY);
            for (bool first = true; fd >= 0 && writeAll(fd, first ? head : tail); first = false) {
            }
            if (fd >= 0) close(fd);
            fDone = true;
        });
    }
    ~EndlessStream() {
        // A reader that is gone, or never came, lets the writer's open and writes end.
        while (!fDone) {
            const int fd = open(fPath.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fWriter.join();
    }

private:
    static bool writeAll(int fd, const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
            if (wrote <= 0) return false;
            at += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    std::string fPath;
    std::atomic<bool> fDone{false};
    std::thread fWriter;
};

// A pipe or device that never ends is read only as far as its header reaches.
TEST_F(HostProgram, StreamsAreReadOnlyAsFarAsTheirHeadersReach) {
    const std::string png = (fDir / "png").string();
    {
        EndlessStream stream(png, kPngSignature + pngHeader(8, 8, 8, 2),
                             pngChunk("IDAT", std::string(4096, '\0')));
        expectRefused(run({"render", kTestPlugin, "--input", png}), 1,
                      "picture " + png +
                          " is larger than qel-host takes (more than 65786 bytes of compressed "
                          "pixels for a 8x8 picture)");
    }
    const std::string jpeg = (fDir / "jpeg").string();
    const std::vector<std::uint8_t> picture = builtInPicture(8, 8, false);
    ASSERT_TRUE(stbi_write_jpg(jpeg.c_str(), 8, 8, 3, picture.data(), 90));
    const std::string bytes = readFile(jpeg);
    const std::size_t scan = bytes.find("\xFF\xDA");
    const std::size_t length = static_cast<std::uint8_t>(bytes[scan + 2]) << 8 |
                               static_cast<std::uint8_t>(bytes[scan + 3]);
    const std::string header = bytes.substr(0, scan + 2 + length);
    fs::remove(jpeg);
    {
        EndlessStream stream(jpeg, header, std::string(4096, '\0'));
        expectRefused(run({"render", kTestPlugin, "--input", jpeg}), 1,
                      "picture " + jpeg +
                          " is larger than qel-host takes (more than 1536 bytes of coded pixels)");
    }
    const std::string bmp = (fDir / "bmp").string();
    {
        EndlessStream stream(bmp, bmpFile(4, 2, ""), std::string(4096, '\x80'));
        EXPECT_EQ(decode(render(kTestPlugin, {"--input", bmp})),
                  std::vector<std::uint8_t>(4 * 2 * 3, 0x7F));
    }
}

}  // namespace
