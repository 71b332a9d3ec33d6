// Frame slots: the instance's own slot records and their buffers, and the
// checks a host's slot record must pass before a render reads or writes it.
#pragma once

#include <cstddef>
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

// Whether a host's slot word may be a slot record whose buffer holds exactly
// this frame size, `bytes` in all.
bool slotHoldsFrame(const FrameSlotStruct* pSlot, std::int32_t width, std::int32_t height,
                    std::int32_t bytesPerPixel, std::size_t bytes);
