// Frame slots: the instance's own slot records and their buffers, and the
// checks a host's slot record must pass before a render reads or writes it.
#pragma once

#include <cstdint>

#include "framework/freeframe.h"

// Makes the slot hold a copy of the frame. False when no buffer could be had:
// the slot then holds no buffer and keeps its old sizes. A null frame makes the
// slot ready without copying, for a buffer that the composition overwrites whole.
bool fillFrameSlot(FrameSlotStruct* pSlot, const void* pSource, std::int32_t width,
                   std::int32_t height, std::int32_t bytesPerPixel);
void releaseFrameSlot(FrameSlotStruct* pSlot);
// Count to 1, slot 0 filled from the frame, slots 1 to 15 released.
bool prepareSlotList(std::uint32_t& count, FrameSlotStruct* const* pSlots, const void* pSource,
                     std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel);

// Whether a host's word may be the address of a record of type T: no platform
// places a record in the first 64 KiB, and records are aligned for their type.
template <class T>
bool mayBeRecordAddress(const void* pRecord) {
    const auto address = reinterpret_cast<std::uintptr_t>(pRecord);
    return address >= 65536 && address % alignof(T) == 0;
}
// Whether a host's slot record holds a buffer for exactly this frame size.
bool slotHoldsFrame(const FrameSlotStruct* pSlot, std::int32_t width, std::int32_t height,
                    std::int32_t bytesPerPixel);
