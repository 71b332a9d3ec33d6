// The 64-bit FNV-1a hash of a frame's bytes: a digest to compare frames by.
#pragma once

#include <cstdint>
#include <vector>

inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}
