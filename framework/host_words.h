// The checks on a host's words: whether a word that should be the address of
// a record or a frame may be one, before anything is read through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/freeframe.h"

// Whether `bytes` bytes aligned to `alignment` may lie at the word: no
// platform places anything in the first 64 KiB, FF_FAIL is a failed call's
// answer passed on, and the bytes must end before the address space does.
inline bool mayBeAddressOf(const void* pWord, std::size_t bytes, std::size_t alignment) {
    const auto address = reinterpret_cast<std::uintptr_t>(pWord);
    return address >= 65536 && address != FF_FAIL && address % alignment == 0 && bytes <= UINTPTR_MAX - address;
}

template <class T>
bool mayBeRecordAddress(const void* pWord) {
    return mayBeAddressOf(pWord, sizeof(T), alignof(T));
}

// Frames are bytes: any alignment will do.
inline bool mayBeFrameAddress(const void* pWord, std::size_t bytes) {
    return mayBeAddressOf(pWord, bytes, 1);
}
