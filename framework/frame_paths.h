// The three frame paths: processFrame (code 3), processFrameCopy (code 14)
// and renderEffect with a host's descriptor (code 16). Each path checks and
// clamps once; what does not depend on the plug-in is in frame_paths.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/compose.h"
#include "framework/identity.h"
#include "framework/instance.h"

// A frame path's own check: false, after the path's message under `caption`,
// when the instance was never made ready.
bool framePathReady(bool multiReady, const char* caption);

// Whether a host's frame word, or a host's copy record with the two frame
// words it holds, may be read and written for the instance's whole frame.
bool mayBeHostFrame(const void* pFrame, const VideoInfoStruct& videoInfo);
bool mayBeCopyRecord(const ProcessFrameCopyStruct* pFrameData, const VideoInfoStruct& videoInfo);

// Points the descriptor at the instance's own slot records again and makes
// input and output slot 0 ready for the instance's frame, slots 1 to 15
// empty. False when a slot buffer cannot be had.
bool prepareOwnSlots(MultiFrameStruct& multi, const OwnSlots& ownSlots, const VideoInfoStruct& videoInfo);

// What a render reads and where it composes.
struct RenderBuffers {
    const std::uint8_t* pInput;
    std::uint8_t* pOutput;
};

// renderEffect's opening: the clamp, the checks with their messages, the
// copy of a host's descriptor over the instance's, and its slots checked
// against the instance's frame. False when the call is refused.
bool openRenderEffect(ParamValue* pParams, std::uint32_t count, bool multiReady, MultiFrameStruct* pMulti,
                      MultiFrameStruct* pFrameData, const VideoInfoStruct& videoInfo, RenderBuffers& buffers);

// Rows per band: the band's bytes of the four buffers it touches stay in the cache.
std::int32_t rowsPerBand(std::size_t rowBytes);

template <class Def>
FFWord PlugObj<Def>::processFrame(void* pFrame) {
    if (!framePathReady(fMultiReady, "processFrame Error")) return FF_FAIL;
    if (!mayBeHostFrame(pFrame, fVideoInfo)) return FF_FAIL;
    clampParameters(fParams, N);
    if (!prepareOwnSlots(*fMulti, fOwnSlots, fVideoInfo)) return FF_FAIL;
    draw(static_cast<const std::uint8_t*>(pFrame), static_cast<std::uint8_t*>(pFrame));
    return FF_SUCCESS;
}

template <class Def>
FFWord PlugObj<Def>::processFrameCopy(ProcessFrameCopyStruct* pFrameData) {
    if (!framePathReady(fMultiReady, "processFrameCopy Error")) return FF_FAIL;
    if (!mayBeCopyRecord(pFrameData, fVideoInfo)) return FF_FAIL;
    clampParameters(fParams, N);
    if (!prepareOwnSlots(*fMulti, fOwnSlots, fVideoInfo)) return FF_FAIL;
    draw(static_cast<const std::uint8_t*>(pFrameData->InputFrames[0]),
         static_cast<std::uint8_t*>(pFrameData->OutputFrame));
    return FF_SUCCESS;
}

template <class Def>
FFWord PlugObj<Def>::renderEffect(MultiFrameStruct* pFrameData) {
    RenderBuffers buffers;
    if (!openRenderEffect(fParams, N, fMultiReady, fMulti, pFrameData, fVideoInfo, buffers)) return FF_FAIL;
    draw(buffers.pInput, buffers.pOutput);
    return FF_SUCCESS;
}

// The frame paths draw from the host's frame and compose straight into the
// host's output: slot 0's buffers are the instance's own, no host can read
// them, and the frame that reaches the host is the same.
template <class Def>
void PlugObj<Def>::draw(const std::uint8_t* pInput, std::uint8_t* pOutput) {
    const std::int32_t width = static_cast<std::int32_t>(fVideoInfo.frameWidth);
    const std::int32_t height = static_cast<std::int32_t>(fVideoInfo.frameHeight);
    const std::int32_t p = bytesPerPixelForDepth(fVideoInfo.bitDepth);
    const EffectFrame frame{fParams, pInput, fEffectBuffer, width, height, p};
    const std::int32_t amount = amountFromParameter(fParams[Def::kAmountIndex].value);

    if constexpr (requires(typename Def::Renderer& r) { beginEffect(r, frame); }) {
        // A renderer that draws a band of rows at a time: draw and compose
        // band by band while the band's bytes are in the cache. Each pixel's
        // effect depends on that pixel's input alone, so the output is what
        // the whole-frame steps give, also when it is the input (in place).
        const auto prepared = beginEffect(fRenderer, frame);
        const std::size_t rowBytes = static_cast<std::size_t>(fVideoInfo.frameWidth) * static_cast<std::size_t>(p);
        const std::int32_t band = rowsPerBand(rowBytes);
        // y0 + band is formed only below height: no overflow near INT32_MAX
        // rows (a frame zero pixels wide may have that many).
        for (std::int32_t y0 = 0, y1 = 0; y0 < height; y0 = y1) {
            y1 = height - y0 > band ? y0 + band : height;
            const std::size_t offset = static_cast<std::size_t>(y0) * rowBytes;
            drawEffectRows(fRenderer, prepared, frame, y0, y1);
            composeFrame(pOutput + offset, pInput + offset, fEffectBuffer + offset, width, y1 - y0, p, amount);
        }
    } else {
        drawEffect(fRenderer, frame);
        composeFrame(pOutput, pInput, fEffectBuffer, width, height, p, amount);
    }
}
