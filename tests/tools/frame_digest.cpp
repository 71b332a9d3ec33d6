// Prints what a host reads from a plug-in and digests of frames it draws from
// the built-in test picture, so builds for other platforms and word sizes can
// be compared byte for byte.
//
//   qel-frame-digest PLUGIN...
//   qel-frame-digest --kernel-level
//
// For each plug-in, its information as `qel-host info` prints it, then at 24
// and 32 bits, with the defaults and with a second fixed parameter set: three
// frames through each of the three frame paths. --kernel-level prints
// "kernel level NAME", the level a library loaded here and now runs (the
// processor and QEL_KERNEL_LEVEL decide, by the libraries' own code).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/cpu.h"
#include "host/frame_slots.h"
#include "host/plugin_info.h"
#include "host/test_picture.h"
#include "tests/support/fnv1a.h"
#include "tests/tools/open_plugin.h"

namespace {

bool digest(const std::string& path) {
    std::string error;
    auto plugin = openPlugin(path, error);
    if (!plugin) {
        std::fprintf(stderr, "qel-frame-digest: %s\n", error.c_str());
        return false;
    }
    printPluginInfo(*plugin);
    constexpr int kWidth = 67, kHeight = 41;
    const std::string text = fixedText(plugin->getInfo()->pluginName, 16);
    const char* name = text.c_str();
    const std::uint32_t count = plugin->numParameters();
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_24 ? 3 : 4;
        const std::vector<std::uint8_t> picture = makeTestPicture(kWidth, kHeight, bpp);
        for (int set = 0; set < 2; ++set) {
            for (const char* path : {"inplace", "copy", "multi"}) {
                const FFWord instance = plugin->instantiate(kWidth, kHeight, depth);
                if (instance == FF_FAIL) {
                    std::printf("%s %d set%d %s instantiate failed\n", name, bpp * 8, set, path);
                    continue;
                }
                if (set == 1)
                    for (std::uint32_t i = 0; i < count; ++i)
                        plugin->setParameter(instance, i, static_cast<float>((i * 7 + 3) % 11) / 10.0f);
                for (int frame = 1; frame <= 3; ++frame) {
                    std::vector<std::uint8_t> output(picture.size(), 0);
                    FFWord result;
                    const std::string p = path;
                    if (p == "inplace") {
                        output = picture;
                        result = plugin->processFrame(instance, output.data());
                    } else if (p == "copy") {
                        std::vector<std::uint8_t> input(picture);
                        void* inputs[1] = {input.data()};
                        ProcessFrameCopyStruct copy{1, inputs, output.data()};
                        result = plugin->processFrameCopy(instance, copy);
                    } else {
                        std::vector<std::uint8_t> input(picture);
                        FrameSlotStruct in = frameSlot(input.data(), kWidth, kHeight, bpp);
                        FrameSlotStruct out = frameSlot(output.data(), kWidth, kHeight, bpp);
                        MultiFrameStruct multi = oneSlotDescriptor(&in, &out);
                        result = plugin->processMultiFrame(instance, &multi);
                    }
                    std::printf("%s %d set%d %s frame%d %s %016llx\n", name, bpp * 8, set, path, frame,
                                result == FF_SUCCESS ? "ok" : "failed",
                                static_cast<unsigned long long>(fnv1a(output)));
                }
                plugin->deInstantiate(instance);
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel-frame-digest PLUGIN...\n       qel-frame-digest --kernel-level\n");
        return 2;
    }
    if (argc == 2 && std::string(argv[1]) == "--kernel-level") {
        std::printf("kernel level %s\n", kernelLevelName(chosenKernelLevel()));
        return 0;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = digest(argv[i]) && ok;
    return ok ? 0 : 1;
}
