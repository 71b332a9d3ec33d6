// Every plug-in library the build made, and a repeatable piece of host work
// on one of them (create, set parameters, render on all three paths, destroy)
// for the threads and memory suites.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/test_picture.h"
#include "tests/support/test_plugin.h"

// The folders the suites over every plug-in look in: the twelve deliverables'
// and the test plug-in's; or, when QEL_TEST_PLUGINS names folders (separated
// by ':'), those, so the same suites run on another build's plug-ins.
inline const char* namedPluginFolders() {
    const char* named = std::getenv("QEL_TEST_PLUGINS");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

inline std::vector<std::string> pluginFolders() {
    const char* named = namedPluginFolders();
    if (named == nullptr) return {QEL_PLUGIN_DIR, QEL_TEST_PLUGIN_DIR};
    std::vector<std::string> dirs;
    for (std::string rest = named;;) {
        const std::size_t colon = rest.find(':');
        dirs.push_back(rest.substr(0, colon));
        if (colon == std::string::npos) return dirs;
        rest = rest.substr(colon + 1);
    }
}

// The plug-in libraries in one of those folders, sorted; none where it is
// missing. A named folder's are its libraries and DLLs.
inline std::vector<std::string> pluginsIn(const std::string& dir) {
    std::vector<std::string> suffixes{QEL_PLUGIN_SUFFIX};
    if (namedPluginFolders() != nullptr) suffixes = {".so", ".dll"};
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (std::find(suffixes.begin(), suffixes.end(), entry.path().extension()) != suffixes.end())
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Every plug-in of those folders, folder by folder. Where a folder is missing
// or holds none, the check in plugin_folders_test.cpp fails.
inline std::vector<std::string> allPluginPaths() {
    std::vector<std::string> paths;
    for (const std::string& dir : pluginFolders()) {
        const std::vector<std::string> found = pluginsIn(dir);
        paths.insert(paths.end(), found.begin(), found.end());
    }
    return paths;
}

inline std::string pluginName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

struct WorkSize {
    std::uint32_t width, height, depth;
    int bytesPerPixel() const { return depth == FF_DEPTH_32 ? 4 : 3; }
    std::size_t bytes() const { return std::size_t{width} * height * bytesPerPixel(); }
};

// Renders `frames` frames on two instances at once, alternating the three
// frame paths, and moves the parameters. A "Random Seed" starts at 1.0 (the
// seed code of creation) and moves at the second frame, so plasma-noise tables
// rebuild once per instance: builds are the slow part, under emulation most.
// Returns every output frame in order, with a marker byte for a failed call.
inline std::vector<std::uint8_t> runPluginWork(const PluginLibrary& plugin, unsigned variant,
                                               const WorkSize (&sizes)[2], int frames) {
    static constexpr float kSeeds[] = {0.31f, 0.57f, 0.0f, 0.89f, 0.251f};
    const std::uint32_t n = plugin.numParameters();
    std::vector<std::uint8_t> out;
    FFWord handles[2];
    for (int k = 0; k < 2; ++k) {
        handles[k] = plugin.instantiate(sizes[k].width, sizes[k].height, sizes[k].depth);
        if (handles[k] == FF_FAIL) {
            out.push_back(0xEE);
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const float start = plugin.parameterDefault(i) + 0.17f * static_cast<float>(variant + k + 1) +
                                0.05f * static_cast<float>(i);
            plugin.setParameter(handles[k], i, start - std::floor(start));
        }
    }
    std::uint32_t seedIndex = n;
    for (std::uint32_t i = 0; i < n; ++i)
        if (plugin.parameterName(i) == "Random Seed") seedIndex = i;

    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < 2; ++k) {
            const FFWord h = handles[k];
            if (h == FF_FAIL) continue;
            const WorkSize& size = sizes[k];
            if (seedIndex < n && f < 2)
                plugin.setParameter(h, seedIndex, f == 0 ? 1.0f : kSeeds[(variant + k) % std::size(kSeeds)]);
            if (n > 0 && f % 2 == 1) {
                const std::uint32_t i = static_cast<std::uint32_t>(f / 2) % n;
                if (i != seedIndex) plugin.setParameter(h, i, 0.1f * static_cast<float>((f + variant) % 11));
            }
            // An empty frame still has an address: one spare byte.
            std::vector<std::uint8_t> input =
                makeTestPicture(static_cast<int>(size.width), static_cast<int>(size.height), size.bytesPerPixel());
            input.push_back(0);
            std::vector<std::uint8_t> frame(input);
            FFWord result;
            switch ((f + k) % 3) {
            case 0:
                result = plugin.processFrame(h, frame.data());
                break;
            case 1: {
                void* inputs[1] = {const_cast<std::uint8_t*>(input.data())};
                ProcessFrameCopyStruct copy{1, inputs, frame.data()};
                result = plugin.processFrameCopy(h, copy);
                break;
            }
            default: {
                const auto width = static_cast<std::int32_t>(size.width);
                const auto height = static_cast<std::int32_t>(size.height);
                FrameSlotStruct in = frameSlot(input.data(), width, height, size.bytesPerPixel());
                FrameSlotStruct outSlot = frameSlot(frame.data(), width, height, size.bytesPerPixel());
                MultiFrameStruct multi = oneSlotDescriptor(&in, &outSlot);
                result = plugin.processMultiFrame(h, &multi);
            }
            }
            if (result != FF_SUCCESS) out.push_back(0xEF);
            out.insert(out.end(), frame.begin(), frame.end() - 1);
        }
    }
    for (FFWord h : handles)
        if (h != FF_FAIL && plugin.deInstantiate(h) != FF_SUCCESS) out.push_back(0xED);
    return out;
}
