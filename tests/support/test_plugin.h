#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/frame_slots.h"
#include "host/loader.h"
#include "tests/support/plugin_paths.h"
#include "tests/tools/open_plugin.h"

// A 32-bit Windows DLL too, in the 32-bit Linux build (see open_plugin.h).
inline std::unique_ptr<PluginLibrary> loadPlugin(const std::string& path) {
    std::string error;
    auto plugin = openPlugin(path, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

inline std::unique_ptr<PluginLibrary> loadTestPlugin() {
    return loadPlugin(std::string(QEL_TEST_PLUGIN_DIR) + "/QelTestInvert" + QEL_PLUGIN_SUFFIX);
}

// Runs `action` and returns what it wrote to standard error (the stand-in for
// message boxes).
template <class Action>
std::string messagesOf(Action&& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

inline std::vector<std::uint8_t> patternFrame(std::size_t bytes, unsigned seed = 1) {
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        frame[i] = static_cast<std::uint8_t>((i * 37 + seed * 11 + (i >> 7)) & 0xFF);
    return frame;
}
