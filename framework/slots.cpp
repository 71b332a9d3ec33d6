/*
 * Slot records are given a frame's bytes in a malloc'd buffer, emptied with their buffers freed,
 * and host records are checked against a frame size. fillFrameSlot keeps the existing buffer when
 * the sizes match and a buffer is there, so frames of one size reuse one allocation.
 * prepareSlotList fills slot 0 this way and releases every other slot.
 */
#include <cstdlib>
#include <cstring>

#include "framework/host_words.h"
#include "framework/slots.h"

bool fillFrameSlot(FrameSlotStruct* pSlot, const void* pSource, std::int32_t width,
                   std::int32_t height, std::int32_t bytesPerPixel) {
    // For example, 640 x 480 x 4 gives 1228800 bytes, computed in size_t.
    const std::size_t bytes = static_cast<std::size_t>(bytesPerPixel) *
                              static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool sameSize = pSlot->width == width && pSlot->height == height &&
                          pSlot->bytesPerPixel == bytesPerPixel;
    if (!sameSize || pSlot->pData == nullptr) {
        std::free(pSlot->pData);
        // malloc(0) may answer null; one byte keeps null meaning "no buffer".
        pSlot->pData = std::malloc(bytes > 0 ? bytes : 1);
        // The old buffer is already freed, so pData stays null and the size fields keep their
        // earlier values.
        if (pSlot->pData == nullptr) return false;
    }
    pSlot->bytesPerPixel = bytesPerPixel;
    pSlot->state = SLOT_FRAME;
    pSlot->width = width;
    pSlot->height = height;
    if (bytes > 0 && pSource != nullptr) std::memcpy(pSlot->pData, pSource, bytes);
    pSlot->pAuxData = nullptr;
    pSlot->reserved1 = 0;
    pSlot->reserved2 = 0;
    return true;
}

void releaseFrameSlot(FrameSlotStruct* pSlot) {
    pSlot->state = SLOT_EMPTY;
    if (pSlot->pData != nullptr) {
        // pAuxData is freed only when it is its own buffer; freeing it when it equals pData would
        // free one block twice.
        if (pSlot->pAuxData != nullptr && pSlot->pAuxData != pSlot->pData) std::free(pSlot->pAuxData);
        std::free(pSlot->pData);
        pSlot->pData = nullptr;
        pSlot->pAuxData = nullptr;
    }
    pSlot->bytesPerPixel = 0;
    pSlot->width = 0;
    pSlot->height = 0;
    pSlot->reserved1 = 0;
    pSlot->reserved2 = 0;
}

bool prepareSlotList(std::uint32_t& count, FrameSlotStruct* const* pSlots, const void* pSource,
                     std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel) {
    count = 1;
    const bool filled = fillFrameSlot(pSlots[0], pSource, width, height, bytesPerPixel);
    // The other slots are released even when slot 0 could not be filled.
    for (int i = 1; i < kMaxSlots; ++i) releaseFrameSlot(pSlots[i]);
    return filled;
}

bool slotHoldsFrame(const FrameSlotStruct* pSlot, std::int32_t width, std::int32_t height,
                    std::int32_t bytesPerPixel, std::size_t bytes) {
    // The address tests come first, so the record's fields are read only after they pass.
    return mayBeRecordAddress<FrameSlotStruct>(pSlot) && mayBeFrameAddress(pSlot->pData, bytes) &&
           pSlot->width == width && pSlot->height == height && pSlot->bytesPerPixel == bytesPerPixel;
}
