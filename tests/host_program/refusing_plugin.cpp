// A plug-in that takes 24-bit frames up to 4096 pixels wide only and fails
// every frame after showing a message, for the host program's error paths.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/freeframe.h"
#include "platform/export.h"

namespace {

PlugInfoStruct gInfo{1, 0, {'q', 'r', 'e', 'f'}, "QelRefusing", FF_EFFECT};
const char gName[16] = "Level";
int gInstance;

FFWord pattern(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

extern "C" QEL_EXPORT QEL_ENTRY FFWord QEL_CALL plugMain(std::uint32_t code, FFWord parameter, FFWord) {
    switch (code) {
    case FF_GETINFO: return reinterpret_cast<FFWord>(&gInfo);
    case FF_INITIALISE:
    case FF_DEINITIALISE:
    case FF_SETPARAMETER:
    case FF_DEINSTANTIATE: return FF_SUCCESS;
    case FF_GETNUMPARAMETERS: return 1;
    case FF_GETPARAMETERNAME: return reinterpret_cast<FFWord>(gName);
    case FF_GETPARAMETERDEFAULT: return pattern(0.5f);
    case FF_GETPLUGINCAPS: return static_cast<std::uint32_t>(parameter) == 1 ? 1 : 0;
    case FF_INSTANTIATE: {
        const auto* pVideoInfo = reinterpret_cast<const VideoInfoStruct*>(parameter);
        return pVideoInfo->bitDepth == FF_DEPTH_24 && pVideoInfo->frameWidth <= 4096
                   ? reinterpret_cast<FFWord>(&gInstance)
                   : FF_FAIL;
    }
    case FF_PROCESSFRAME:
    case FF_PROCESSFRAMECOPY:
    case FF_PROCESSMULTIFRAME:
        std::fprintf(stderr, "Refusing Error: no frame today\n");
        return FF_FAIL;
    default: return FF_FAIL;
    }
}
