// qel-host end to end: the built program run on small pictures, and the
// fixtures its suites share.
#pragma once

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

// The result of one run: fStatus is the exit code, or -1 when the program did not exit normally,
// and fOut and fErr hold what it wrote to standard output and standard error.
struct Outcome {
    int fStatus;
    std::string fOut;
    std::string fErr;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps text in single quotes for the shell; an embedded quote closes the quoting, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
inline std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A run that must stop with `status` and one line saying `message`.
struct RefusalCase {
    std::vector<std::string> args;
    int status;
    std::string message;
};

inline const std::string kTestPlugin =
    std::string(QEL_TEST_PLUGIN_DIR) + "/QelTestInvert" + QEL_PLUGIN_SUFFIX;

class HostProgram : public testing::Test {
protected:
    // mkdtemp replaces the XXXXXX with a unique suffix, so parallel runs get separate folders; the
    // out folder starts empty so that expectRefused can check it.
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "qel-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fDir = pattern;
        fOutDir = fDir / "out";
        fs::create_directories(fOutDir);
    }
    void TearDown() override { fs::remove_all(fDir); }

    // QEL_HOST_PREFIX in the environment runs the program under a checker
    // (valgrind, for one).
    Outcome run(const std::vector<std::string>& args) {
        const char* pPrefix = std::getenv("QEL_HOST_PREFIX");
        // The prefix goes in front of QEL_HOST_RUNNER; when both are empty, the command starts
        // straight with the program.
        std::string command = pPrefix ? std::string(pPrefix) + " " + QEL_HOST_RUNNER : QEL_HOST_RUNNER;
        if (!command.empty()) command.append(" ");
        command.append(quoted(QEL_HOST_PROGRAM));
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        const fs::path out = fDir / "stdout", err = fDir / "stderr";
        // Both streams go to files in fDir, outside the output folder, so capturing them never
        // makes that folder non-empty.
        command.append(" >").append(quoted(out.string()));
        command.append(" 2>").append(quoted(err.string()));
        const int status = std::system(command.c_str());
        // std::system returns a wait status, decoded here; a run killed by a signal reports -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }

    // Renders into the output folder and returns the PNG's bytes.
    std::string render(const std::string& plugin, std::vector<std::string> args,
                       const std::string& name = "frame.png") {
        const std::string output = (fOutDir / name).string();
        // The command and plug-in go first and --output goes last; args is taken by value, so the
        // caller's list is unchanged.
        args.insert(args.begin(), {"render", plugin});
        args.insert(args.end(), {"--output", output});
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.fStatus, 0) << outcome.fErr;
        EXPECT_EQ(outcome.fOut, "wrote " + output + "\n");
        return readFile(output);
    }

    // The run stopped with `status` and one line on standard error that says
    // `message`, and wrote nothing into the output folder.
    void expectRefused(const Outcome& outcome, int status, const std::string& message) {
        EXPECT_EQ(outcome.fStatus, status) << message;
        EXPECT_EQ(outcome.fErr.rfind("qel-host: ", 0), 0u) << outcome.fErr;
        EXPECT_TRUE(contains(outcome.fErr, message)) << outcome.fErr;
        // The first newline must be the last character, so the message is a single line.
        EXPECT_EQ(outcome.fErr.find('\n'), outcome.fErr.size() - 1) << outcome.fErr;
        EXPECT_TRUE(fs::is_empty(fOutDir)) << message;
    }

    fs::path fDir;
    fs::path fOutDir;
};

// A decoded PNG or JPEG, RGB.
inline std::vector<std::uint8_t> decode(const std::string& bytes) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pData = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &width, &height,
                                           &channels, 3);
    if (pData == nullptr) return {};
    // stbi_load_from_memory was asked for 3 channels, so the buffer holds width * height * 3 bytes
    // whatever the file had; the bytes are copied and the buffer is then freed.
    std::vector<std::uint8_t> pixels(pData, pData + width * height * 3);
    stbi_image_free(pData);
    return pixels;
}

// The built-in picture as RGB, optionally inverted.
inline std::vector<std::uint8_t> builtInPicture(int width, int height, bool inverted) {
    const std::vector<std::uint8_t> bgr = makeTestPicture(width, height, 3);
    std::vector<std::uint8_t> rgb(bgr.size());
    for (std::size_t o = 0; o < bgr.size(); o += 3)
        for (int c = 0; c < 3; ++c) {
            // Reverses the byte order inside each 3-byte pixel, so bytes (10, 20, 30) become (30,
            // 20, 10), or (225, 235, 245) when inverted.
            const std::uint8_t value = bgr[o + 2 - c];
            rgb[o + c] = inverted ? static_cast<std::uint8_t>(255 - value) : value;
        }
    return rgb;
}
