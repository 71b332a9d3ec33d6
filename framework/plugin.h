// A plug-in library: the framework around one definition.
//
// A definition is a struct with
//   static constexpr PluginIdentity kIdentity;
//   static constexpr ParamSpec kParams[N];
//   static constexpr std::uint32_t kAmountIndex;   // "FX Amount" or "Blend"
//   using Renderer = ...;                          // see framework/renderer.h
// and QEL_PLUGIN(Definition) in its source makes the library's plugMain.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "framework/framework.h"
#include "framework/freeframe.h"
#include "framework/renderer.h"

struct PluginIdentity {
    const char* uniqueID;  // four characters
    const char* name;      // at most 15 characters
    std::uint32_t minorVersion;
    const char* description;
    const char* about;
};

struct ParamSpec {
    float defaultValue;
    char name[16];
};

inline constexpr std::uint32_t kPluginCapsCount = 22;
extern const std::uint32_t gPluginCaps[kPluginCapsCount];

// The identity records' contents, filled in when the library loads: queries
// of an intact record then never write, even the first ones on several threads.
constexpr PlugInfoStruct plugInfoFor(const PluginIdentity& identity) {
    PlugInfoStruct info{1, 0, {}, {}, FF_EFFECT};
    for (std::size_t i = 0; i < sizeof info.uniqueID; ++i)
        info.uniqueID[i] = static_cast<std::uint8_t>(identity.uniqueID[i]);
    for (std::size_t i = 0; identity.name[i] != '\0'; ++i)
        info.pluginName[i] = static_cast<std::uint8_t>(identity.name[i]);
    return info;
}

constexpr PlugExtendedInfoStruct plugExtendedInfoFor(const PluginIdentity& identity) {
    return {3, identity.minorVersion, identity.description, identity.about, 0, nullptr};
}

// Rewrites the record's fields that differ from the identity (only a host
// that wrote into it makes any differ), so concurrent queries only read.
PlugInfoStruct* refillPlugInfo(PlugInfoStruct& info, const PluginIdentity& identity);
PlugExtendedInfoStruct* refillPlugExtendedInfo(PlugExtendedInfoStruct& info,
                                               const PluginIdentity& identity);

template <class Def>
class PlugObj {
public:
    static constexpr std::uint32_t N = sizeof(Def::kParams) / sizeof(Def::kParams[0]);

    bool fMultiReady;
    MultiFrameStruct* fMulti;
    ParamValue fParams[N];
    VideoInfoStruct fVideoInfo;
    std::uint8_t* fEffectBuffer;
    typename Def::Renderer fRenderer;
    // The instance's own slot records, input i at 2i and output i at 2i + 1,
    // kept apart from fMulti, which a host descriptor may have overwritten.
    FrameSlotStruct* fOwnSlots[2 * kMaxSlots];

    FFWord processFrame(void* pFrame);
    FFWord processFrameCopy(ProcessFrameCopyStruct* pFrameData);
    FFWord renderEffect(MultiFrameStruct* pFrameData);
    float getParameter(std::uint32_t index) const { return fParams[index].value; }
    FFWord setParameter(const SetParameterStruct* pParam);
    const char* getParameterDisplay(std::uint32_t index) {
        return formatParameterDisplay(fParams[index]);
    }

private:
    std::int32_t bytesPerPixel() const { return bytesPerPixelForDepth(fVideoInfo.bitDepth); }
    std::int32_t width() const { return static_cast<std::int32_t>(fVideoInfo.frameWidth); }
    std::int32_t height() const { return static_cast<std::int32_t>(fVideoInfo.frameHeight); }
    std::size_t frameBytes() const {
        return static_cast<std::size_t>(fVideoInfo.frameWidth) * fVideoInfo.frameHeight *
               static_cast<std::size_t>(bytesPerPixel());
    }
    void restoreOwnSlots();
    // Both lists made ready for a frame; the buffers are filled by render.
    bool prepareSlots();
    // renderEffect for the frame paths too: pCopyIn and pCopyOut (if given)
    // stand for input slot 0's and output slot 0's buffers.
    FFWord render(MultiFrameStruct* pFrameData, const void* pCopyIn, void* pCopyOut);
};

template <class Def>
void PlugObj<Def>::restoreOwnSlots() {
    for (int i = 0; i < kMaxSlots; ++i) {
        fMulti->inputs[i] = fOwnSlots[2 * i];
        fMulti->outputs[i] = fOwnSlots[2 * i + 1];
    }
}

template <class Def>
bool PlugObj<Def>::prepareSlots() {
    restoreOwnSlots();
    const std::int32_t p = bytesPerPixel();
    // The frame paths draw from the host's frame and compose into the host's
    // output (see render), so nothing is copied into the slots.
    return prepareSlotList(fMulti->numInputs, fMulti->inputs, nullptr, width(), height(), p) &&
           prepareSlotList(fMulti->numOutputs, fMulti->outputs, nullptr, width(), height(), p);
}

template <class Def>
FFWord PlugObj<Def>::processFrame(void* pFrame) {
    if (!fMultiReady) {
        showMessage("pPlugObj->fMultiReady is false, setup for processing hasn't been done.",
                    "processFrame Error");
        return FF_FAIL;
    }
    if (pFrame == nullptr) return FF_FAIL;
    clampParameters(fParams, N);
    if (!prepareSlots()) return FF_FAIL;
    return render(fMulti, pFrame, pFrame);
}

template <class Def>
FFWord PlugObj<Def>::processFrameCopy(ProcessFrameCopyStruct* pFrameData) {
    if (!fMultiReady) {
        showMessage("pPlugObj->fMultiReady is false, setup for processing hasn't been done.",
                    "processFrameCopy Error");
        return FF_FAIL;
    }
    if (pFrameData == nullptr || pFrameData->numInputFrames == 0 ||
        pFrameData->InputFrames == nullptr || pFrameData->InputFrames[0] == nullptr ||
        pFrameData->OutputFrame == nullptr)
        return FF_FAIL;
    clampParameters(fParams, N);
    if (!prepareSlots()) return FF_FAIL;
    const FFWord result = render(fMulti, pFrameData->InputFrames[0], pFrameData->OutputFrame);
    if (result != FF_SUCCESS) std::memset(pFrameData->OutputFrame, 0, frameBytes());
    return result;
}

template <class Def>
FFWord PlugObj<Def>::renderEffect(MultiFrameStruct* pFrameData) {
    return render(pFrameData, nullptr, nullptr);
}

// Rows per band: the band's bytes of the four buffers it touches stay in the cache.
inline std::int32_t rowsPerBand(std::size_t rowBytes) {
    constexpr std::size_t kBandBytes = 128 * 1024;
    return rowBytes >= kBandBytes ? 1 : static_cast<std::int32_t>(kBandBytes / (rowBytes > 0 ? rowBytes : 1));
}

template <class Def>
FFWord PlugObj<Def>::render(MultiFrameStruct* pFrameData, const void* pCopyIn, void* pCopyOut) {
    clampParameters(fParams, N);
    if (!fMultiReady) {
        showMessage("Error: fMultiReady == false", "Qel_Multi");
        return FF_FAIL;
    }
    if (fMulti == nullptr) {
        showMessage("Error: fMulti == NULL", "Qel_Multi");
        return FF_FAIL;
    }
    if (pFrameData == nullptr) {
        showMessage("Error: pFrameData == NULL", "Qel_Multi");
        return FF_FAIL;
    }
    // A small integer or a failed call's answer is no descriptor: nothing is read through it.
    if (!mayBeRecordAddress<MultiFrameStruct>(pFrameData)) return FF_FAIL;
    if (pFrameData != fMulti) std::memcpy(fMulti, pFrameData, sizeof(MultiFrameStruct));

    const std::int32_t p = bytesPerPixel();
    const FrameSlotStruct* pIn = fMulti->numInputs != 0 ? fMulti->inputs[0] : nullptr;
    const FrameSlotStruct* pOut = fMulti->numOutputs != 0 ? fMulti->outputs[0] : nullptr;
    // The pass reads and writes the instance's whole frame: a slot that
    // declares anything else may hold less.
    if (!slotHoldsFrame(pIn, width(), height(), p) || !slotHoldsFrame(pOut, width(), height(), p)) {
        showMessage("Error: No valid input data present", "Qel_Multi");
        return FF_FAIL;
    }

    // The frame paths (pCopyIn and pCopyOut given) draw from the host's frame
    // and compose straight into the host's output: slot 0's buffers are the
    // instance's own, no host can read them, and the frame that reaches the
    // host is the same.
    const auto* pInput = pCopyIn != nullptr ? static_cast<const std::uint8_t*>(pCopyIn)
                                            : static_cast<const std::uint8_t*>(pIn->pData);
    auto* pOutput = pCopyOut != nullptr ? static_cast<std::uint8_t*>(pCopyOut) : static_cast<std::uint8_t*>(pOut->pData);
    const EffectFrame frame{fParams, pInput, fEffectBuffer, width(), height(), p};
    const std::int32_t amount = amountFromParameter(fParams[Def::kAmountIndex].value);

    if constexpr (requires(typename Def::Renderer& r) { beginEffect(r, frame); }) {
        // A renderer that draws a band of rows at a time: draw and compose
        // band by band while the band's bytes are in the cache. Each pixel's
        // effect depends on that pixel's input alone, so the output is what
        // the whole-frame steps give, also when it is the input (in place).
        const auto prepared = beginEffect(fRenderer, frame);
        const std::size_t rowBytes = static_cast<std::size_t>(fVideoInfo.frameWidth) * static_cast<std::size_t>(p);
        const std::int32_t band = rowsPerBand(rowBytes);
        // y0 + band is formed only below height(): no overflow near INT32_MAX
        // rows (a frame zero pixels wide may have that many).
        for (std::int32_t y0 = 0, y1 = 0; y0 < height(); y0 = y1) {
            y1 = height() - y0 > band ? y0 + band : height();
            const std::size_t offset = static_cast<std::size_t>(y0) * rowBytes;
            drawEffectRows(fRenderer, prepared, frame, y0, y1);
            composeFrame(pOutput + offset, pInput + offset, fEffectBuffer + offset, width(), y1 - y0, p, amount);
        }
    } else {
        drawEffect(fRenderer, frame);
        composeFrame(pOutput, pInput, fEffectBuffer, width(), height(), p, amount);
    }
    return FF_SUCCESS;
}

template <class Def>
FFWord PlugObj<Def>::setParameter(const SetParameterStruct* pParam) {
    if (pParam == nullptr || pParam->index >= N) return FF_FAIL;
    // The float travels in the low four bytes of the host's union.
    std::memcpy(&fParams[pParam->index].value, &pParam->value, sizeof(float));
    return FF_SUCCESS;
}

// --- plug-in operations -------------------------------------------------------

template <class Def>
void freeInstance(PlugObj<Def>* pPlugObj) {
    std::free(pPlugObj->fEffectBuffer);
    pPlugObj->fEffectBuffer = nullptr;
    if (pPlugObj->fMultiReady) {
        if (pPlugObj->fMulti != nullptr) {
            for (FrameSlotStruct*& pSlot : pPlugObj->fOwnSlots) {
                if (pSlot == nullptr) continue;
                releaseFrameSlot(pSlot);
                std::free(pSlot);
                pSlot = nullptr;
            }
            std::free(pPlugObj->fMulti);
            pPlugObj->fMulti = nullptr;
        }
        pPlugObj->fMultiReady = false;
    }
}

template <class Def>
FFWord instantiate(const VideoInfoStruct* pVideoInfo) {
    using Obj = PlugObj<Def>;
    if (pVideoInfo == nullptr) return FF_FAIL;
    const std::int32_t p = bytesPerPixelForDepth(pVideoInfo->bitDepth);
    if (p == 0) return FF_FAIL;
    const std::int64_t bytes = frameByteCount(pVideoInfo->frameWidth, pVideoInfo->frameHeight, p);
    if (bytes < 0) return FF_FAIL;

    Obj* pPlugObj = new (std::nothrow) Obj();  // every field zero or null
    if (pPlugObj == nullptr) return FF_FAIL;
    pPlugObj->fMultiReady = false;
    pPlugObj->fVideoInfo = *pVideoInfo;

    // calloc(0) may answer null; one byte keeps "no buffer" meaning failure.
    pPlugObj->fEffectBuffer =
        static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, 1));
    bool complete = pPlugObj->fEffectBuffer != nullptr;
    for (std::uint32_t i = 0; i < Obj::N; ++i) pPlugObj->fParams[i].value = Def::kParams[i].defaultValue;
    if (complete) {
        pPlugObj->fMulti = static_cast<MultiFrameStruct*>(std::calloc(1, sizeof(MultiFrameStruct)));
        complete = pPlugObj->fMulti != nullptr;
    }
    if (complete) {
        pPlugObj->fMultiReady = true;  // from here the teardown frees what was made
        for (FrameSlotStruct*& pSlot : pPlugObj->fOwnSlots) {
            pSlot = static_cast<FrameSlotStruct*>(std::calloc(1, sizeof(FrameSlotStruct)));
            if (pSlot == nullptr) {
                complete = false;
                break;
            }
            pSlot->state = SLOT_EMPTY;
        }
    }
    if (complete) {
        for (int i = 0; i < kMaxSlots; ++i) {
            pPlugObj->fMulti->inputs[i] = pPlugObj->fOwnSlots[2 * i];
            pPlugObj->fMulti->outputs[i] = pPlugObj->fOwnSlots[2 * i + 1];
        }
        complete = createRenderer(pPlugObj->fRenderer);
        if (complete && !addLiveHandle(reinterpret_cast<FFWord>(pPlugObj))) {
            releaseRenderer(pPlugObj->fRenderer);
            complete = false;
        }
    }
    if (!complete) {
        freeInstance(pPlugObj);
        delete pPlugObj;
        return FF_FAIL;
    }
    return reinterpret_cast<FFWord>(pPlugObj);
}

template <class Def>
FFWord deInstantiate(FFWord instance) {
    if (instance == 0 || !takeLiveHandle(instance)) return FF_FAIL;
    auto* pPlugObj = reinterpret_cast<PlugObj<Def>*>(instance);
    freeInstance(pPlugObj);
    releaseRenderer(pPlugObj->fRenderer);
    delete pPlugObj;
    return FF_SUCCESS;
}

constexpr bool fitsField(const char* text, std::size_t maxLength) {
    return std::string_view(text).size() <= maxLength;
}

template <class Def>
constexpr bool definitionIsValid() {
    if (std::string_view(Def::kIdentity.uniqueID).size() != 4) return false;
    if (!fitsField(Def::kIdentity.name, 15)) return false;
    for (const ParamSpec& spec : Def::kParams)
        if (spec.name[15] != '\0') return false;
    return Def::kAmountIndex < sizeof(Def::kParams) / sizeof(Def::kParams[0]);
}

// Plug-in code is built without exceptions (cmake/QelPlugin.cmake): nothing
// thrown can leave plugMain.
template <class Def>
FFWord plugMainFor(std::uint32_t functionCode, FFWord parameter, FFWord instance) {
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

// The library's one export; its calling convention and visibility come from
// the platform layer.
#include "platform/export.h"

#define QEL_PLUGIN(Definition)                                                          \
    extern "C" QEL_EXPORT FFWord QEL_CALL plugMain(std::uint32_t functionCode,          \
                                                   FFWord parameter, FFWord instance) { \
        return plugMainFor<Definition>(functionCode, parameter, instance);              \
    }
