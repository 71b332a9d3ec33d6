#include <mutex>
#include <unordered_set>

#include "framework/framework.h"

std::int32_t bytesPerPixelForDepth(std::uint32_t bitDepth) {
    switch (bitDepth) {
    case FF_DEPTH_24: return 3;
    case FF_DEPTH_32: return 4;
    default: return 0;
    }
}

std::int64_t frameByteCount(std::uint32_t width, std::uint32_t height, std::int32_t bytesPerPixel) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;  // < 2^64
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    if (pixels >= kLimit) return -1;
    const std::uint64_t bytes = pixels * static_cast<std::uint64_t>(bytesPerPixel);
    return bytes >= kLimit ? -1 : static_cast<std::int64_t>(bytes);
}

namespace {

struct LiveHandles {
    std::mutex lock;
    std::unordered_set<FFWord> handles;
};

LiveHandles& liveHandles() {
    static LiveHandles instance;
    return instance;
}

}  // namespace

bool addLiveHandle(FFWord handle) {
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.lock);
    try {
        return live.handles.insert(handle).second;
    } catch (...) {
        return false;
    }
}

bool isLiveHandle(FFWord handle) {
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.lock);
    return live.handles.count(handle) != 0;
}

bool takeLiveHandle(FFWord handle) {
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.lock);
    return live.handles.erase(handle) != 0;
}
