// plugMain: the dispatch of the function codes to the operations of one
// plug-in, and the library's one export.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/float_environment.h"
#include "framework/frame_paths.h"
#include "framework/freeframe.h"
#include "framework/identity.h"
#include "framework/instance.h"

// Plug-in code is built without exceptions (cmake/QelPlugin.cmake): nothing
// thrown can leave plugMain. Never inlined into plugMain: built without
// -frounding-math, the compiler could otherwise move floating-point work
// across the switch of environments there.
template <class Def>
[[gnu::noinline]] FFWord plugMainFor(std::uint32_t functionCode, FFWord parameter, FFWord instance) {
    static_assert(definitionIsValid<Def>(), "identifier, name or parameter table out of bounds");
    using Obj = PlugObj<Def>;
    constinit static PlugInfoStruct sPlugInfo = plugInfoFor(Def::kIdentity);
    constinit static PlugExtendedInfoStruct sPlugExtendedInfo = plugExtendedInfoFor(Def::kIdentity);

    // Indexes and floats use the low 32 bits of a 64-bit word only.
    const auto index = static_cast<std::uint32_t>(parameter);
    auto pattern = [](float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return static_cast<FFWord>(bits);
    };
    auto live = [instance]() -> Obj* {
        return isLiveHandle(instance) ? reinterpret_cast<Obj*>(instance) : nullptr;
    };

    switch (functionCode) {
    case FF_GETINFO:
        return reinterpret_cast<FFWord>(refillPlugInfo(sPlugInfo, Def::kIdentity));
    case FF_INITIALISE:
    case FF_DEINITIALISE:
        return FF_SUCCESS;
    case FF_GETNUMPARAMETERS:
        return Obj::N;
    case FF_GETPARAMETERNAME:
        return index < Obj::N ? reinterpret_cast<FFWord>(Def::kParams[index].name) : FF_FAIL;
    case FF_GETPARAMETERDEFAULT:
        return index < Obj::N ? pattern(Def::kParams[index].defaultValue) : FF_FAIL;
    case FF_GETPLUGINCAPS:
        return index < kPluginCapsCount ? gPluginCaps[index] : 0;
    case FF_INSTANTIATE:
        return instantiate<Def>(reinterpret_cast<const VideoInfoStruct*>(parameter));
    case FF_DEINSTANTIATE:
        return deInstantiate<Def>(instance);
    case FF_GETEXTENDEDINFO:
        return reinterpret_cast<FFWord>(refillPlugExtendedInfo(sPlugExtendedInfo, Def::kIdentity));
    case FF_GETPARAMETERTYPE:
        return FF_TYPE_STANDARD;
    case FF_PROCESSFRAME:
    case FF_GETPARAMETERDISPLAY:
    case FF_SETPARAMETER:
    case FF_GETPARAMETER:
    case FF_PROCESSFRAMECOPY:
    case FF_PROCESSMULTIFRAME:
        break;
    default:
        return FF_FAIL;
    }

    Obj* pPlugObj = live();
    if (pPlugObj == nullptr) return FF_FAIL;
    switch (functionCode) {
    case FF_PROCESSFRAME:
        return pPlugObj->processFrame(reinterpret_cast<void*>(parameter));
    case FF_GETPARAMETERDISPLAY:
        return index < Obj::N ? reinterpret_cast<FFWord>(pPlugObj->getParameterDisplay(index))
                              : FF_FAIL;
    case FF_SETPARAMETER:
        return pPlugObj->setParameter(reinterpret_cast<const SetParameterStruct*>(parameter));
    case FF_GETPARAMETER:
        return index < Obj::N ? pattern(pPlugObj->getParameter(index)) : FF_FAIL;
    case FF_PROCESSFRAMECOPY:
        return pPlugObj->processFrameCopy(reinterpret_cast<ProcessFrameCopyStruct*>(parameter));
    default:
        return pPlugObj->renderEffect(reinterpret_cast<MultiFrameStruct*>(parameter));
    }
}

// The library's one export; its calling convention, visibility and stack
// realignment come from the platform layer. Every function code runs in our
// floating-point environment.
#include "platform/export.h"

#define QEL_PLUGIN(Definition)                                                          \
    extern "C" QEL_EXPORT QEL_ENTRY FFWord QEL_CALL plugMain(                           \
        std::uint32_t functionCode, FFWord parameter, FFWord instance) {                \
        const FloatEnvironmentGuard ourEnvironment;                                     \
        return plugMainFor<Definition>(functionCode, parameter, instance);              \
    }
