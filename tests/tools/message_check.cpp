// Drives the message path of function code 16 through a built library: with
// parameter word 0 on a live instance the call shows its message, returns,
// answers FF_FAIL, and the instance still draws.
//
//   qel-message-check PLUGIN...
#include <cstdio>
#include <string>
#include <vector>

#include "host/test_picture.h"
#include "tests/tools/open_plugin.h"

namespace {

bool check(const std::string& path) {
    std::string error;
    auto plugin = openPlugin(path, error);
    if (!plugin) {
        std::fprintf(stderr, "qel-message-check: %s\n", error.c_str());
        return false;
    }
    constexpr int kWidth = 16, kHeight = 9;
    const FFWord instance = plugin->instantiate(kWidth, kHeight, FF_DEPTH_32);
    if (instance == FF_FAIL) {
        std::fprintf(stderr, "qel-message-check: %s: instantiate failed\n", path.c_str());
        return false;
    }
    const FFWord result = plugin->call(FF_PROCESSMULTIFRAME, 0, instance);
    std::vector<std::uint8_t> frame = makeTestPicture(kWidth, kHeight, 4);
    const FFWord after = plugin->processFrame(instance, frame.data());
    const FFWord released = plugin->deInstantiate(instance);
    const bool ok = result == FF_FAIL && after == FF_SUCCESS && released == FF_SUCCESS;
    std::printf("%s: code 16 without a descriptor %s, next frame %s, deInstantiate %s: %s\n",
                path.c_str(), result == FF_FAIL ? "FF_FAIL" : "not FF_FAIL",
                after == FF_SUCCESS ? "ok" : "failed", released == FF_SUCCESS ? "ok" : "failed",
                ok ? "pass" : "FAIL");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel-message-check PLUGIN...\n");
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = check(argv[i]) && ok;
    return ok ? 0 : 1;
}
