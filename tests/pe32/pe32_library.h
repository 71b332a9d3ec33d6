// The PE32 test loader: maps a 32-bit Windows plug-in DLL into this 32-bit
// Linux process, as Windows would load it, so the tests run the DLLs we ship.
// It applies the base relocations, binds every import to a stand-in
// (stand_ins.h), gives each section the protection Windows gives it, sets up
// the DLL's TLS, runs its TLS callbacks and entry point for process attach, and
// calls its plugMain, found as ordinal 1 under that name, the __stdcall way
// with 32-bit words. A plugMain that does not pop its 12 bytes of arguments,
// and DLL code that writes to read-only memory or runs data, stop the process
// with one line on standard error and exit status 1, where Windows would crash.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pe32 {

class Library {
public:
    // Null with one line naming the fault in `error`: a file that cannot be
    // read, is no PE32 DLL or ends early, an import without a stand-in, no
    // plugMain at ordinal 1, an entry point that refuses to attach, or a
    // plugMain that pops other than 12 bytes when asked for its information.
    static std::unique_ptr<Library> load(const std::string& path, std::string& error);
    // Process detach, then the image is unmapped.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::uint32_t callPlugMain(std::uint32_t functionCode, std::uint32_t parameter,
                               std::uint32_t instance) const;

    // The protection (PROT_READ, PROT_WRITE, PROT_EXEC) of the page of a
    // loaded image at `pAddress`; -1 outside every loaded image.
    static int protectionAt(const void* pAddress);
    // Gives the image pages from `pAddress` to `pAddress + size` the
    // protection `protection`, or with -1 the ones recorded for them; false
    // when they are not all in one image.
    static bool protect(const void* pAddress, std::uint32_t size, int protection);

private:
    struct Section {
        std::string name;
        std::uint32_t rva, size;
    };

    Library() = default;
    void runTlsCallbacks(std::uint32_t reason);
    static Library* holding(const void* pAddress);
    static void onFault(int, siginfo_t* pInfo, void* pContext);

    std::string fPath;
    std::vector<Section> fSections;
    std::vector<std::uint8_t> fPageProtections;  // one a page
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
