/*
 * Sizes frames, builds and frees an instance's effect buffer, descriptor and slot records, and
 * keeps the library-wide sorted set of live handles. instantiate sizes the frame with
 * acceptedFrameBytes before makeInstanceParts, and a failed make leaves its partial parts for
 * freeInstanceParts, which skips null slots. Each handle operation holds LibraryLockGuard across
 * both the search and the shift.
 */
#include <cstdlib>
#include <cstring>

#include "framework/instance.h"
#include "framework/platform.h"
#include "framework/slots.h"

// FF_DEPTH_16 falls to the default like any unknown code, so its 0 makes frameBytesOf refuse
// 16-bit records.
std::int32_t bytesPerPixelForDepth(std::uint32_t bitDepth) {
    switch (bitDepth) {
    case FF_DEPTH_24: return 3;
    case FF_DEPTH_32: return 4;
    default: return 0;
    }
}

std::int64_t frameByteCount(std::uint32_t width, std::uint32_t height, std::int32_t bytesPerPixel) {
    // Two 32-bit factors cannot overflow 64 bits. For 65536 x 32768 the pixels reach 2^31, giving
    // -1 before the depth is applied.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;  // < 2^64
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    if (pixels >= kLimit) return -1;
    // With pixels below 2^31 and at most 4 bytes each, the product stays below 2^33. For example,
    // 16384 x 32768 x 4 is 2^31 and is refused, while 1920 x 1080 x 4 is 8294400.
    const std::uint64_t bytes = pixels * static_cast<std::uint64_t>(bytesPerPixel);
    return bytes >= kLimit ? -1 : static_cast<std::int64_t>(bytes);
}

std::int64_t frameBytesOf(const VideoInfoStruct& videoInfo) {
    const std::int32_t p = bytesPerPixelForDepth(videoInfo.bitDepth);
    if (p == 0) return -1;
    return frameByteCount(videoInfo.frameWidth, videoInfo.frameHeight, p);
}

// The word is checked before the record is read through it.
std::int64_t acceptedFrameBytes(const VideoInfoStruct* pVideoInfo) {
    return mayBeRecordAddress<VideoInfoStruct>(pVideoInfo) ? frameBytesOf(*pVideoInfo) : -1;
}

bool makeInstanceParts(std::size_t effectBytes, std::uint8_t*& pEffectBuffer, MultiFrameStruct*& pMulti,
                       OwnSlots& ownSlots) {
    // calloc(0) may answer null; one byte keeps "no buffer" meaning failure.
    pEffectBuffer = static_cast<std::uint8_t*>(std::calloc(effectBytes > 0 ? effectBytes : 1, 1));
    if (pEffectBuffer == nullptr) return false;
    // calloc leaves numInputs and numOutputs at zero.
    pMulti = static_cast<MultiFrameStruct*>(std::calloc(1, sizeof(MultiFrameStruct)));
    if (pMulti == nullptr) return false;
    // Made in the order input 0, output 0, input 1, ...
    for (FrameSlotStruct*& pSlot : ownSlots) {
        pSlot = static_cast<FrameSlotStruct*>(std::calloc(1, sizeof(FrameSlotStruct)));
        // Entries not yet made keep their earlier value (null in a fresh instance), which
        // freeInstanceParts skips.
        if (pSlot == nullptr) return false;
        pSlot->state = SLOT_EMPTY;
    }
    for (int i = 0; i < kMaxSlots; ++i) {
        pMulti->inputs[i] = ownSlots[2 * i];
        pMulti->outputs[i] = ownSlots[2 * i + 1];
    }
    return true;
}

void freeInstanceParts(std::uint8_t*& pEffectBuffer, MultiFrameStruct*& pMulti, OwnSlots& ownSlots) {
    for (FrameSlotStruct*& pSlot : ownSlots) {
        if (pSlot == nullptr) continue;
        // The slot's buffers are released while the record is still valid; the record is freed
        // after.
        releaseFrameSlot(pSlot);
        std::free(pSlot);
        pSlot = nullptr;
    }
    // free of null does nothing, so a half-made set of parts is freed the same way as a whole one.
    std::free(pMulti);
    pMulti = nullptr;
    std::free(pEffectBuffer);
    pEffectBuffer = nullptr;
}

namespace {

// Sorted, for a binary search per call. The storage comes from malloc, so a
// failed growth is an answer (false) rather than an exception; it is released
// whenever the set empties, so a library without instances holds none.
struct LiveHandles {
    FFWord* pHandles;
    std::size_t count;
    std::size_t capacity;
};

// Starts with null storage, zero count and zero capacity.
LiveHandles gLive{};

// The position of the first handle not below `handle`.
std::size_t lowerBound(FFWord handle) {
    // For handles {10, 20, 30}, a search for 20 gives 1, 25 gives 2, and 40 gives 3, which is the
    // count.
    std::size_t low = 0, high = gLive.count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (gLive.pHandles[middle] < handle)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool holds(std::size_t at, FFWord handle) {
    return at < gLive.count && gLive.pHandles[at] == handle;
}

}  // namespace

bool addLiveHandle(FFWord handle) {
    LibraryLockGuard guard;
    const std::size_t at = lowerBound(handle);
    // A handle already in the set is refused, so each handle is held at most once.
    if (holds(at, handle)) return false;
    if (gLive.count == gLive.capacity) {
        // Capacity grows 16, 32, 64, and so on. A failed realloc leaves the old storage and count
        // untouched.
        const std::size_t capacity = gLive.capacity == 0 ? 16 : 2 * gLive.capacity;
        void* pGrown = std::realloc(gLive.pHandles, capacity * sizeof(FFWord));
        if (pGrown == nullptr) return false;
        gLive.pHandles = static_cast<FFWord*>(pGrown);
        gLive.capacity = capacity;
    }
    // Opens a gap at `at` by moving the tail up one place; when `at` equals count, no bytes move.
    std::memmove(gLive.pHandles + at + 1, gLive.pHandles + at, (gLive.count - at) * sizeof(FFWord));
    gLive.pHandles[at] = handle;
    ++gLive.count;
    return true;
}

bool isLiveHandle(FFWord handle) {
    LibraryLockGuard guard;
    return holds(lowerBound(handle), handle);
}

bool takeLiveHandle(FFWord handle) {
    LibraryLockGuard guard;
    const std::size_t at = lowerBound(handle);
    if (!holds(at, handle)) return false;
    --gLive.count;
    // Closes the gap by moving the tail down one place.
    std::memmove(gLive.pHandles + at, gLive.pHandles + at + 1, (gLive.count - at) * sizeof(FFWord));
    if (gLive.count == 0) {
        std::free(gLive.pHandles);
        gLive = LiveHandles{};
    }
    return true;
}
