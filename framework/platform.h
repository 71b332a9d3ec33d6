// What the framework asks of the platform layer (platform/).
#pragma once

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
