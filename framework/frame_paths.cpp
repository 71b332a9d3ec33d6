/*
 * Helpers that the frame entry points call before drawing. framePathReady checks that multi-frame
 * setup was done. The mayBe functions check that words from the host can be a frame or a copy
 * record for this instance's size. prepareOwnSlots points a descriptor at the instance's own
 * slots, and openRenderEffect checks a host descriptor, copies it into the instance's one and
 * returns the first input and output buffers. rowsPerBand sizes the bands that a frame is drawn
 * in.
 */
#include "framework/frame_paths.h"

#include <cstring>

#include "framework/host_words.h"
#include "framework/platform.h"
#include "framework/slots.h"

// Shows the message under the caller's caption only when setup is missing, and returns the flag
// unchanged so callers can return on it directly.
bool framePathReady(bool multiReady, const char* caption) {
    if (!multiReady)
        showMessage("pPlugObj->fMultiReady is false, setup for processing hasn't been done.", caption);
    return multiReady;
}

// An instance's frame is below 2^31 bytes: instantiate lets no larger one through.
bool mayBeHostFrame(const void* pFrame, const VideoInfoStruct& videoInfo) {
    return mayBeFrameAddress(pFrame, static_cast<std::size_t>(frameBytesOf(videoInfo)));
}

bool mayBeCopyRecord(const ProcessFrameCopyStruct* pFrameData, const VideoInfoStruct& videoInfo) {
    // A record that lists no input frames is refused, as is one whose own address fails the check,
    // before any of its fields beyond the count are read.
    if (!mayBeRecordAddress<ProcessFrameCopyStruct>(pFrameData) || pFrameData->numInputFrames == 0) return false;
    // Only the list's first entry is read.
    void* const* pInputs = pFrameData->InputFrames;
    // The pointer list's address is checked before pInputs[0] is read through it; then the input
    // and the output must each be able to hold frameBytesOf(videoInfo) bytes.
    return mayBeAddressOf(pInputs, sizeof *pInputs, alignof(void*)) && mayBeHostFrame(pInputs[0], videoInfo) &&
           mayBeHostFrame(pFrameData->OutputFrame, videoInfo);
}

// ownSlots holds the slots in pairs: input slot i is ownSlots[2 * i] and output slot i is
// ownSlots[2 * i + 1], so slot 1 takes entries 2 and 3. Because of the &&, the output list is
// prepared only when the input list succeeded.
bool prepareOwnSlots(MultiFrameStruct& multi, const OwnSlots& ownSlots, const VideoInfoStruct& videoInfo) {
    for (int i = 0; i < kMaxSlots; ++i) {
        multi.inputs[i] = ownSlots[2 * i];
        multi.outputs[i] = ownSlots[2 * i + 1];
    }
    const auto width = static_cast<std::int32_t>(videoInfo.frameWidth);
    const auto height = static_cast<std::int32_t>(videoInfo.frameHeight);
    const std::int32_t p = bytesPerPixelForDepth(videoInfo.bitDepth);
    // The paths draw from the host's frames (see PlugObj::draw), so nothing
    // is copied into the slots.
    return prepareSlotList(multi.numInputs, multi.inputs, nullptr, width, height, p) &&
           prepareSlotList(multi.numOutputs, multi.outputs, nullptr, width, height, p);
}

bool openRenderEffect(ParamValue* pParams, std::uint32_t count, bool multiReady, MultiFrameStruct* pMulti,
                      MultiFrameStruct* pFrameData, const VideoInfoStruct& videoInfo, RenderBuffers& buffers) {
    // The parameters are clamped first, so they are clamped even when the render is refused below.
    clampParameters(pParams, count);
    if (!multiReady) {
        showMessage("Error: fMultiReady == false", "Qel_Multi");
        return false;
    }
    if (pMulti == nullptr) {
        showMessage("Error: fMulti == NULL", "Qel_Multi");
        return false;
    }
    if (pFrameData == nullptr) {
        showMessage("Error: pFrameData == NULL", "Qel_Multi");
        return false;
    }
    // A word that cannot be a descriptor is refused without a message.
    if (!mayBeRecordAddress<MultiFrameStruct>(pFrameData)) return false;
    // Later reads go through the instance's copy. The copy is skipped when the host passed the
    // instance's own descriptor, because memcpy must not copy a block onto itself.
    if (pFrameData != pMulti) std::memcpy(pMulti, pFrameData, sizeof(MultiFrameStruct));

    const auto width = static_cast<std::int32_t>(videoInfo.frameWidth);
    const auto height = static_cast<std::int32_t>(videoInfo.frameHeight);
    const std::int32_t p = bytesPerPixelForDepth(videoInfo.bitDepth);
    // Only the first input and the first output slot are used; an empty list gives null here, and
    // that null goes to slotHoldsFrame as it is.
    const FrameSlotStruct* pIn = pMulti->numInputs != 0 ? pMulti->inputs[0] : nullptr;
    const FrameSlotStruct* pOut = pMulti->numOutputs != 0 ? pMulti->outputs[0] : nullptr;
    // The render reads and writes the instance's whole frame: a slot that
    // declares anything else may hold less.
    const std::size_t bytes = static_cast<std::size_t>(frameBytesOf(videoInfo));
    if (!slotHoldsFrame(pIn, width, height, p, bytes) || !slotHoldsFrame(pOut, width, height, p, bytes)) {
        showMessage("Error: No valid input data present", "Qel_Multi");
        return false;
    }
    // The input is read only and the output is written.
    buffers = {static_cast<const std::uint8_t*>(pIn->pData), static_cast<std::uint8_t*>(pOut->pData)};
    return true;
}

// Rows are grouped into bands of about 128 KiB. A 1920-pixel row at 4 bytes is 7680 bytes, so
// 131072 / 7680 gives 17 rows. A row of 128 KiB or more gives one row, and a zero-byte row is
// counted as one byte so that there is no division by zero.
std::int32_t rowsPerBand(std::size_t rowBytes) {
    constexpr std::size_t kBandBytes = 128 * 1024;
    return rowBytes >= kBandBytes ? 1 : static_cast<std::int32_t>(kBandBytes / (rowBytes > 0 ? rowBytes : 1));
}
