// qel-host: runs FreeFrame plug-ins outside a video host.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/loader.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: qel-host info PLUGIN\n");
    return 2;
}

std::string fixedText(const std::uint8_t* pBytes, std::size_t size) {
    std::size_t length = 0;
    while (length < size && pBytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(pBytes), length);
}

int info(const PluginLibrary& plugin) {
    const PlugInfoStruct* pInfo = plugin.getInfo();
    const PlugExtendedInfoStruct* pExtended = plugin.getExtendedInfo();
    std::printf("unique ID:      %s\n", fixedText(pInfo->uniqueID, 4).c_str());
    std::printf("name:           %s\n", fixedText(pInfo->pluginName, 16).c_str());
    std::printf("type:           %u\n", pInfo->pluginType);
    std::printf("API version:    %u.%u\n", pInfo->APIMajorVersion, pInfo->APIMinorVersion);
    std::printf("plug-in version: %u.%u\n", pExtended->majorVersion, pExtended->minorVersion);
    std::printf("description:    %s\n", pExtended->description);
    std::printf("about:          %s\n", pExtended->about);
    std::printf("parameters:\n");
    const std::uint32_t count = plugin.numParameters();
    for (std::uint32_t i = 0; i < count; ++i)
        std::printf("  %2u  %-15s default %g\n", i, plugin.parameterName(i).c_str(),
                    static_cast<double>(plugin.parameterDefault(i)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string error;
    auto plugin = PluginLibrary::open(argv[2], error);
    if (!plugin) {
        std::fprintf(stderr, "qel-host: %s\n", error.c_str());
        return 1;
    }
    if (command == "info") return info(*plugin);
    return usage();
}
