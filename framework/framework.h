// The framework's operations that do not depend on a plug-in's definition.
#pragma once

#include <cstdint>

#include "framework/freeframe.h"
#include "framework/renderer.h"

// --- frame slots -----------------------------------------------------------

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

// --- composition -----------------------------------------------------------

inline constexpr std::int32_t kComposeBadSize = -6;
inline constexpr std::int32_t kComposeBadPixel = -8;

std::int32_t composeFrame(std::uint8_t* pDestination, const std::uint8_t* pSource,
                          const std::uint8_t* pEffect, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t amount);

// --- parameters ------------------------------------------------------------

void clampParameters(ParamValue* pParams, std::uint32_t count);
// Rewrites the 16-byte display text of the value and returns it.
const char* formatParameterDisplay(ParamValue& param);
// trunc(value x 255.0f), 0 for NaN.
std::int32_t amountFromParameter(float value);

// --- instances -------------------------------------------------------------

// Bytes per pixel for a bit-depth code, 0 for a refused code.
std::int32_t bytesPerPixelForDepth(std::uint32_t bitDepth);
// width x height x bytes per pixel, or -1 when it reaches 2^31.
std::int64_t frameByteCount(std::uint32_t width, std::uint32_t height, std::int32_t bytesPerPixel);

// The library's set of live instance handles; safe across host threads.
bool addLiveHandle(FFWord handle);
bool isLiveHandle(FFWord handle);
// Removes the handle; false when it was not live.
bool takeLiveHandle(FFWord handle);

// --- platform --------------------------------------------------------------

// A modal box with no owner window and an OK button; waits for the user.
void showMessage(const char* text, const char* caption);

// Holds the library's one lock while it lives: a Windows SRW lock, which
// needs no C++ thread runtime in the DLLs, or std::mutex elsewhere. Taken only
// around short reads and updates of shared state, never while a frame renders.
class LibraryLockGuard {
public:
    LibraryLockGuard();
    ~LibraryLockGuard();
    LibraryLockGuard(const LibraryLockGuard&) = delete;
    LibraryLockGuard& operator=(const LibraryLockGuard&) = delete;
};
