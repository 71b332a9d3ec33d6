// qel-host end to end: the built program run on small pictures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "host/test_picture.h"
#include "tests/support/plugin_paths.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int fStatus;
    std::string fOut;
    std::string fErr;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

const std::string kTestPlugin =
    std::string(QEL_TEST_PLUGIN_DIR) + "/QelTestInvert" + QEL_PLUGIN_SUFFIX;

class HostProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "qel-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fDir = pattern;
        fOutDir = fDir / "out";
        fs::create_directories(fOutDir);
    }
    void TearDown() override { fs::remove_all(fDir); }

    Outcome run(const std::vector<std::string>& args) {
        std::string command = QEL_HOST_RUNNER;
        if (!command.empty()) command.append(" ");
        command.append(quoted(QEL_HOST_PROGRAM));
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        const fs::path out = fDir / "stdout", err = fDir / "stderr";
        command.append(" >").append(quoted(out.string()));
        command.append(" 2>").append(quoted(err.string()));
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }

    // Renders into the output folder and returns the PNG's bytes.
    std::string render(const std::string& plugin, std::vector<std::string> args,
                       const std::string& name = "frame.png") {
        const std::string output = (fOutDir / name).string();
        args.insert(args.begin(), {"render", plugin});
        args.insert(args.end(), {"--output", output});
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.fStatus, 0) << outcome.fErr;
        EXPECT_EQ(outcome.fOut, "wrote " + output + "\n");
        return readFile(output);
    }

    fs::path fDir;
    fs::path fOutDir;
};

// A decoded PNG or JPEG, RGB.
std::vector<std::uint8_t> decode(const std::string& bytes) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pData = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &width, &height,
                                           &channels, 3);
    if (pData == nullptr) return {};
    std::vector<std::uint8_t> pixels(pData, pData + width * height * 3);
    stbi_image_free(pData);
    return pixels;
}

// The built-in picture as RGB, optionally inverted.
std::vector<std::uint8_t> builtInPicture(int width, int height, bool inverted) {
    const std::vector<std::uint8_t> bgr = makeTestPicture(width, height, 3);
    std::vector<std::uint8_t> rgb(bgr.size());
    for (std::size_t o = 0; o < bgr.size(); o += 3)
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t value = bgr[o + 2 - c];
            rgb[o + c] = inverted ? static_cast<std::uint8_t>(255 - value) : value;
        }
    return rgb;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(HostProgram, InfoOfTheTestPlugin) {
    const Outcome outcome = run({"info", kTestPlugin});
    ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
    for (const char* line : {
             "unique ID:       qtst\n",
             "name:            QelTestInvert\n",
             "type:            0 (effect)\n",
             "API version:     1.0\n",
             "plug-in version: 3.1\n",
             "description:     Test plug-in: inverts its input\n",
             "about:           QelTestInvert - Version 3.x - for the framework's tests only\n",
             "   0      0  16-bit video\n",
             "  15      3  copy or in-place preference",
             "  17      2\n",
             "  21  65535\n",
             "parameters: 3\n",
             "      0  Level              10  0.53      0.530000\n",
             "      2  FX Amount          10  1         1.000000\n",
         })
        EXPECT_TRUE(contains(outcome.fOut, line)) << line << "\nin\n" << outcome.fOut;
    EXPECT_FALSE(contains(outcome.fOut, "  22 "));
    EXPECT_EQ(outcome.fErr, "");
}

TEST_F(HostProgram, InfoOfCataloguePlugins) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"QelAurora1",
         {"unique ID:       vd4a\n", "plug-in version: 3.879\n",
          "description:     Adds plasma effect onto input - variation 1\n",
          "about:           QelAurora1 - Version 3.x - ", "parameters: 12\n",
          "     10  FX Amount          10  0.16      0.160000\n",
          "     11  Limit              10  0         0.000000\n"}},
        {"QelAuroraStorm1",
         {"unique ID:       vd4f\n", "plug-in version: 3.922\n",
          "description:     Adds a very dynamic plasma noise effect onto input - variation 1\n",
          "about:           QelAuroraStorm1 - Version 3.x - ", "parameters: 13\n",
          "     11  Blend              10  0.73      0.730000\n",
          "     12  Bleed              10  0.18      0.180000\n"}},
    };
    int found = 0;
    for (const Case& c : cases) {
        if (!fs::exists(pluginPath(c.name))) continue;
        ++found;
        const Outcome outcome = run({"info", pluginPath(c.name)});
        ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
        for (const char* line : c.lines)
            EXPECT_TRUE(contains(outcome.fOut, line)) << c.name << ": " << line << "\nin\n" << outcome.fOut;
    }
    if (found == 0) GTEST_SKIP() << "no plasma or plasma-noise plug-in built yet";
}

TEST_F(HostProgram, RendersTheBuiltInPicture) {
    // The test plug-in at full amount gives the inverted picture.
    const std::string png = render(kTestPlugin, {"--size", "40x24"});
    EXPECT_EQ(decode(png), builtInPicture(40, 24, true));
}

TEST_F(HostProgram, TheThreePathsGiveIdenticalFrames) {
    std::vector<std::string> plugins = {kTestPlugin};
    for (const char* name : {"QelAurora1", "QelAuroraStorm1"})
        if (fs::exists(pluginPath(name))) plugins.push_back(pluginPath(name));
    for (const std::string& plugin : plugins)
        for (const char* bits : {"24", "32"}) {
            std::string first;
            for (const char* path : {"inplace", "copy", "multi"}) {
                SCOPED_TRACE(plugin + " " + bits + " " + path);
                const std::string png =
                    render(plugin, {"--size", "37x21", "--bits", bits, "--frames", "3", "--path", path});
                ASSERT_FALSE(png.empty());
                if (first.empty()) first = png;
                EXPECT_EQ(png, first);
            }
        }
}

TEST_F(HostProgram, EveryFrameAsNumberedFiles) {
    const std::string last = render(kTestPlugin, {"--size", "8x8", "--frames", "3"}, "last.png");
    const std::string output = (fOutDir / "clip.png").string();
    const Outcome outcome = run({"render", kTestPlugin, "--size", "8x8", "--frames", "3", "--every",
                                 "--output", output});
    ASSERT_EQ(outcome.fStatus, 0) << outcome.fErr;
    for (const char* name : {"clip-0001.png", "clip-0002.png", "clip-0003.png"})
        EXPECT_TRUE(contains(outcome.fOut, (fOutDir / name).string())) << outcome.fOut;
    EXPECT_EQ(readFile(fOutDir / "clip-0003.png"), last);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(HostProgram, SetsParametersByNameAndByIndex) {
    const std::vector<std::uint8_t> picture = builtInPicture(16, 10, false);
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "16x10", "--set", "FX Amount=0"})), picture);
    EXPECT_EQ(decode(render(kTestPlugin, {"--size", "16x10", "--set", "2=0"})), picture);
    const std::string byName = render(kTestPlugin, {"--size", "16x10", "--set", "FX Amount=0.5"});
    const std::string byIndex = render(kTestPlugin, {"--size", "16x10", "--set", "2=0.5"});
    EXPECT_EQ(byName, byIndex);
    EXPECT_EQ(render(kTestPlugin, {"--size", "16x10", "--set", "2= 0.5\t"}), byIndex);
    EXPECT_NE(decode(byName), picture);
    EXPECT_NE(decode(byName), builtInPicture(16, 10, true));
}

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

TEST_F(HostProgram, BadInputGetsOneLineAndNoOutput) {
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
        {{"render", text}, 1, "cannot load " + text},
        {{"info", QEL_NO_PLUGMAIN}, 1, std::string(QEL_NO_PLUGMAIN) + " has no plugMain"},
        {{"render", kTestPlugin, "--size", "20000x20000"}, 1,
         "--size 20000x20000 gives a picture larger than qel-host takes (16384 pixels on a side"},
        {{"render", kTestPlugin, "--size", "8193x8192"}, 1, "--size 8193x8192 gives a picture larger"},
        {{"render", kTestPlugin, "--size", "0x0"}, 1, "--size 0x0 gives a picture with no pixels"},
        {{"render", kTestPlugin, "--size", "20x"}, 2, "--size needs WIDTHxHEIGHT in whole numbers"},
        {{"render", kTestPlugin, "--bits", "16"}, 2, "--bits must be 24 or 32"},
        {{"render", kTestPlugin, "--set", "Volume=1"}, 1, "no parameter named \"Volume\" in QelTestInvert"},
        {{"render", kTestPlugin, "--set", "3=1"}, 1, "no parameter with index 3: QelTestInvert has 3"},
        {{"render", kTestPlugin, "--set", "FX Amount=half"}, 1,
         "value \"half\" for parameter 2 (FX Amount) is not a number"},
        {{"render", kTestPlugin, "--set", "1=nan"}, 1, "is not a number"},
        {{"render", kTestPlugin, "--set", "1= "}, 1, "value \" \" for parameter 1 (Mix) is not a number"},
        {{"render", kTestPlugin, "--set", "FX Amount=0x10"}, 1,
         "value \"0x10\" for parameter 2 (FX Amount) is outside 0 to 1"},
        {{"render", kTestPlugin, "--set", "1=-5"}, 1, "value \"-5\" for parameter 1 (Mix) is outside 0 to 1"},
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
        {{"render", kTestPlugin, "--output", (fOutDir / "no" / "frame.png").string()}, 1,
         "cannot write " + (fOutDir / "no" / "frame.png").string()},
        {{"render", kTestPlugin, "--output", fOutDir.string()}, 1, "cannot write " + fOutDir.string()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] == "render" && c.message.rfind("cannot write", 0) != 0)
            args.insert(args.end(), {"--output", output});
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.fStatus, c.status) << c.message;
        EXPECT_EQ(outcome.fErr.rfind("qel-host: ", 0), 0u) << outcome.fErr;
        EXPECT_TRUE(contains(outcome.fErr, c.message)) << outcome.fErr;
        EXPECT_EQ(outcome.fErr.find('\n'), outcome.fErr.size() - 1) << outcome.fErr;
        EXPECT_TRUE(fs::is_empty(fOutDir)) << c.message;
    }
}

TEST_F(HostProgram, RefusalsOfThePlugin) {
    const std::string output = (fOutDir / "frame.png").string();
    const Outcome deep = run({"render", QEL_REFUSING_PLUGIN, "--bits", "32", "--output", output});
    EXPECT_EQ(deep.fStatus, 1);
    EXPECT_EQ(deep.fErr, "qel-host: QelRefusing does not take 32-bit frames\n");
    const Outcome wide = run({"render", QEL_REFUSING_PLUGIN, "--size", "5000x2", "--output", output});
    EXPECT_EQ(wide.fStatus, 1);
    EXPECT_EQ(wide.fErr, "qel-host: QelRefusing refuses 5000x2 frames at 24 bits\n");

    // Its message-box line passes through, then the host says what failed.
    for (const char* path : {"inplace", "copy", "multi"}) {
        const Outcome frame = run({"render", QEL_REFUSING_PLUGIN, "--path", path, "--output", output});
        EXPECT_EQ(frame.fStatus, 1);
        EXPECT_EQ(frame.fErr.rfind("Refusing Error: no frame today\n"
                                   "qel-host: QelRefusing failed frame 1 in ", 0), 0u)
            << frame.fErr;
    }
    EXPECT_TRUE(fs::is_empty(fOutDir));
}

}  // namespace
