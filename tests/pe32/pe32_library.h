// The PE32 test loader: maps a 32-bit Windows plug-in DLL into this 32-bit
// Linux process, as Windows would load it, so the tests run the DLLs we ship.
// It applies the base relocations, binds every import to a stand-in
// (stand_ins.h), sets up the DLL's TLS, runs its TLS callbacks and entry point
// for process attach, and calls its plugMain, found as ordinal 1 under that
// name, the __stdcall way with 32-bit words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pe32 {

class Library {
public:
    // Null with one line naming the fault in `error`: a file that cannot be
    // read, is no PE32 DLL or ends early, an import without a stand-in, no
    // plugMain at ordinal 1, or an entry point that refuses to attach.
    static std::unique_ptr<Library> load(const std::string& path, std::string& error);
    // Process detach, then the image is unmapped.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::uint32_t callPlugMain(std::uint32_t functionCode, std::uint32_t parameter,
                               std::uint32_t instance) const;

private:
    Library() = default;
    void runTlsCallbacks(std::uint32_t reason);

    std::uint8_t* fImage = nullptr;
    std::uint32_t fImageSize = 0;
    void* fEntryPoint = nullptr;
    void* fPlugMain = nullptr;
    // Null-terminated, inside the image; null when the DLL has no TLS.
    void* const* fTlsCallbacks = nullptr;
    std::uint32_t fTlsIndex = 0;
    void* fTlsBlock = nullptr;
    bool fAttached = false;
};

}  // namespace pe32
