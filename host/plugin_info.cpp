/*
 * Prints to standard output what a host reads from a plug-in: the fixed info record, the extended
 * record when the plug-in answers with one, the values of capability indexes 0 to 21 and the
 * parameter table. The parameters' display texts come from a 16 by 16 instance made just for them
 * and released at the end. When no instance can be made, each parameter row says so instead.
 */
#include "host/plugin_info.h"

#include <cstdio>

namespace {

const char* capabilityMeaning(std::uint32_t index) {
    switch (index) {
    case 0: return "16-bit video";
    case 1: return "24-bit video";
    case 2: return "32-bit video";
    case 3: return "copying frame processing (code 14)";
    case 10: return "minimum input frames";
    case 11: return "maximum input frames";
    case 15: return "copy or in-place preference (0 none, 1 in place, 2 copy, 3 both)";
    default: return "";
    }
}

}  // namespace

std::string fixedText(const std::uint8_t* pBytes, std::size_t size) {
    // Stops at the first NUL or at size, so a field that fills all its bytes with no NUL still
    // gives size characters; a 4-byte field holding A, B, NUL, C gives "AB".
    std::size_t length = 0;
    while (length < size && pBytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(pBytes), length);
}

void printPluginInfo(const PluginLibrary& plugin) {
    const PlugInfoStruct* pInfo = plugin.getInfo();
    std::printf("unique ID:       %s\n", fixedText(pInfo->uniqueID, 4).c_str());
    std::printf("name:            %s\n", fixedText(pInfo->pluginName, 16).c_str());
    std::printf("type:            %u%s\n", pInfo->pluginType,
                pInfo->pluginType == FF_EFFECT ? " (effect)" : "");
    std::printf("API version:     %u.%u\n", pInfo->APIMajorVersion, pInfo->APIMinorVersion);
    const FFWord extended = plugin.call(FF_GETEXTENDEDINFO);
    if (isRecord(extended)) {
        const auto* pExtended = reinterpret_cast<const PlugExtendedInfoStruct*>(extended);
        std::printf("plug-in version: %u.%u\n", pExtended->majorVersion, pExtended->minorVersion);
        std::printf("description:     %s\n", pExtended->description ? pExtended->description : "");
        std::printf("about:           %s\n", pExtended->about ? pExtended->about : "");
    } else {
        std::printf("extended info:   none\n");
    }

    std::printf("capabilities:\n");
    for (std::uint32_t i = 0; i < 22; ++i) {
        const char* pMeaning = capabilityMeaning(i);
        // The two-space gap is printed only before a known meaning, so rows for unnamed indexes
        // end at the value.
        std::printf("  %2u  %5u%s%s\n", i, plugin.pluginCaps(i), *pMeaning ? "  " : "", pMeaning);
    }

    // The display texts need a live instance; a small 24-bit one will do.
    FFWord instance = plugin.instantiate(16, 16, FF_DEPTH_24);
    // A plug-in that refuses 24-bit gets one more try at 32-bit; if both fail, instance stays
    // FF_FAIL and no deInstantiate is made.
    if (instance == FF_FAIL) instance = plugin.instantiate(16, 16, FF_DEPTH_32);
    const std::uint32_t count = plugin.numParameters();
    std::printf("parameters: %u\n", count);
    std::printf("  index  name             type  default   display\n");
    for (std::uint32_t i = 0; i < count; ++i) {
        const FFWord type = plugin.call(FF_GETPARAMETERTYPE, i);
        const std::string display =
            instance == FF_FAIL ? "(no instance)" : plugin.parameterDisplay(instance, i);
        std::printf("  %5u  %-15s  %4u  %-8g  %s\n", i, plugin.parameterName(i).c_str(),
                    static_cast<unsigned>(type), static_cast<double>(plugin.parameterDefault(i)),
                    display.c_str());
    }
    if (instance != FF_FAIL) plugin.deInstantiate(instance);
}
