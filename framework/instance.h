// The instance record, PlugObj, and its lifecycle: instantiate (code 11) and
// deInstantiate (code 12), with the library's set of live handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/freeframe.h"
#include "framework/host_words.h"
#include "framework/identity.h"
#include "framework/renderer.h"

// Bytes per pixel for a bit-depth code, 0 for a refused code.
std::int32_t bytesPerPixelForDepth(std::uint32_t bitDepth);
// width x height x bytes per pixel, or -1 when it reaches 2^31.
std::int64_t frameByteCount(std::uint32_t width, std::uint32_t height, std::int32_t bytesPerPixel);
// The bytes of a frame of the record's size and depth, or -1 for a refused
// depth or a frame of 2^31 bytes or more.
std::int64_t frameBytesOf(const VideoInfoStruct& videoInfo);
// The bytes of a frame of the record's size, or -1 for a record that
// instantiate refuses (a word that cannot be one, a refused depth, a frame of
// 2^31 bytes or more).
std::int64_t acceptedFrameBytes(const VideoInfoStruct* pVideoInfo);

// The library's set of live instance handles; safe across host threads.
bool addLiveHandle(FFWord handle);
bool isLiveHandle(FFWord handle);
// Removes the handle; false when it was not live.
bool takeLiveHandle(FFWord handle);

// The instance's own slot records, input i at 2i and output i at 2i + 1.
using OwnSlots = FrameSlotStruct* [2 * kMaxSlots];

// The framework's part of a new instance: a zero-filled effect buffer of
// `effectBytes`, the descriptor, and 32 empty slot records that it names.
// False when one cannot be had; what was made is then left for
// freeInstanceParts.
bool makeInstanceParts(std::size_t effectBytes, std::uint8_t*& pEffectBuffer, MultiFrameStruct*& pMulti,
                       OwnSlots& ownSlots);
// Releases every slot record with its buffers, in slot order, then the
// descriptor and the effect buffer; leaves the pointers null.
void freeInstanceParts(std::uint8_t*& pEffectBuffer, MultiFrameStruct*& pMulti, OwnSlots& ownSlots);

// One instance of the plug-in the definition Def describes (see plugin.h).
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
    // Kept apart from fMulti, which a host descriptor may have overwritten.
    OwnSlots fOwnSlots;

    // The frame paths (framework/frame_paths.h).
    FFWord processFrame(void* pFrame);
    FFWord processFrameCopy(ProcessFrameCopyStruct* pFrameData);
    FFWord renderEffect(MultiFrameStruct* pFrameData);

    float getParameter(std::uint32_t index) const { return fParams[index].value; }
    FFWord setParameter(const SetParameterStruct* pParam);
    const char* getParameterDisplay(std::uint32_t index) {
        return formatParameterDisplay(fParams[index]);
    }

private:
    // Draws the effect of the frame at pInput and composes it into pOutput.
    void draw(const std::uint8_t* pInput, std::uint8_t* pOutput);
};

template <class Def>
FFWord PlugObj<Def>::setParameter(const SetParameterStruct* pParam) {
    if (!mayBeRecordAddress<SetParameterStruct>(pParam) || pParam->index >= N) return FF_FAIL;
    // The float travels in the low four bytes of the host's union.
    std::memcpy(&fParams[pParam->index].value, &pParam->value, sizeof(float));
    return FF_SUCCESS;
}

template <class Def>
FFWord instantiate(const VideoInfoStruct* pVideoInfo) {
    using Obj = PlugObj<Def>;
    const std::int64_t bytes = acceptedFrameBytes(pVideoInfo);
    if (bytes < 0) return FF_FAIL;

    Obj* pPlugObj = new (std::nothrow) Obj();  // every field zero or null
    if (pPlugObj == nullptr) return FF_FAIL;
    pPlugObj->fVideoInfo = *pVideoInfo;
    for (std::uint32_t i = 0; i < Obj::N; ++i) pPlugObj->fParams[i].value = Def::kParams[i].defaultValue;
    bool complete = makeInstanceParts(static_cast<std::size_t>(bytes), pPlugObj->fEffectBuffer,
                                      pPlugObj->fMulti, pPlugObj->fOwnSlots);
    pPlugObj->fMultiReady = complete;
    if (complete) complete = createRenderer(pPlugObj->fRenderer);
    if (complete && !addLiveHandle(reinterpret_cast<FFWord>(pPlugObj))) {
        releaseRenderer(pPlugObj->fRenderer);
        complete = false;
    }
    if (!complete) {
        freeInstanceParts(pPlugObj->fEffectBuffer, pPlugObj->fMulti, pPlugObj->fOwnSlots);
        delete pPlugObj;
        return FF_FAIL;
    }
    return reinterpret_cast<FFWord>(pPlugObj);
}

template <class Def>
FFWord deInstantiate(FFWord instance) {
    if (instance == 0 || !takeLiveHandle(instance)) return FF_FAIL;
    auto* pPlugObj = reinterpret_cast<PlugObj<Def>*>(instance);
    pPlugObj->fMultiReady = false;
    freeInstanceParts(pPlugObj->fEffectBuffer, pPlugObj->fMulti, pPlugObj->fOwnSlots);
    releaseRenderer(pPlugObj->fRenderer);
    delete pPlugObj;
    return FF_SUCCESS;
}
