// qel-unwind-walk DLL CODE (x86_64 Windows): makes a plug-in DLL fault inside
// its frame code (code 3 reads, code 14 writes an unmapped frame) and, from
// the fault, walks the stack by the unwind tables: through the DLL's frames
// and this program's to the thread's start. Exit status 0 when it gets there,
// 1 when the walk is lost, 2 when the DLL could not be driven to the fault.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/freeframe.h"

namespace {

using PlugMain = FFWord (*)(std::uint32_t, FFWord, FFWord);
HMODULE gDll;
const char* gName;

HMODULE moduleOf(DWORD64 address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(address), &module);
    return module;
}

// One frame up, by the unwind table of the function at rip (a leaf function,
// which has none, keeps its return address at rsp).
void unwindOne(CONTEXT& context) {
    DWORD64 base = 0;
    if (RUNTIME_FUNCTION* pEntry = RtlLookupFunctionEntry(context.Rip, &base, nullptr)) {
        void* pHandlerData;
        DWORD64 frame;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, pEntry, &context, &pHandlerData, &frame,
                         nullptr);
    } else {
        context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
        context.Rsp += 8;
    }
}

// Up through the DLL's frames, then this program's, which must end in the
// system's thread start (KERNEL32 or ntdll).
LONG CALLBACK onFault(EXCEPTION_POINTERS* pException) {
    CONTEXT context = *pException->ContextRecord;
    const HMODULE host = GetModuleHandleA(nullptr);
    int dllFrames = 0, hostFrames = 0;
    for (; dllFrames < 64 && moduleOf(context.Rip) == gDll; ++dllFrames) unwindOne(context);
    for (; hostFrames < 64 && moduleOf(context.Rip) == host; ++hostFrames) unwindOne(context);
    const HMODULE last = moduleOf(context.Rip);
    const bool back = dllFrames > 0 && hostFrames > 0 && last != nullptr &&
                      (last == GetModuleHandleA("kernel32.dll") || last == GetModuleHandleA("ntdll.dll"));
    std::printf("%s: %d frames in the DLL, %d in the host, %s\n", gName, dllFrames, hostFrames,
                back ? "then the thread's start" : "then lost");
    std::fflush(stdout);
    ExitProcess(back ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qel-unwind-walk DLL 3|14\n");
        return 2;
    }
    gName = argv[1];
    gDll = LoadLibraryA(argv[1]);
    FARPROC symbol = gDll ? GetProcAddress(gDll, "plugMain") : nullptr;
    if (symbol == nullptr) return 2;
    PlugMain plugMain;
    std::memcpy(&plugMain, &symbol, sizeof plugMain);
    VideoInfoStruct info{64, 48, FF_DEPTH_24, 1};
    const FFWord instance = plugMain(FF_INSTANTIATE, reinterpret_cast<FFWord>(&info), 0);
    if (instance == FF_FAIL) return 2;
    static std::uint8_t input[64 * 48 * 3];
    void* inputs[1] = {input};
    // Far above anything mapped, yet no word the plug-ins refuse as an address.
    void* unmapped = reinterpret_cast<void*>(std::uintptr_t{1} << 44);
    ProcessFrameCopyStruct copy{1, inputs, unmapped};
    AddVectoredExceptionHandler(1, onFault);
    if (std::atoi(argv[2]) == 3)
        plugMain(FF_PROCESSFRAME, reinterpret_cast<FFWord>(unmapped), instance);
    else
        plugMain(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(&copy), instance);
    std::printf("%s: no fault\n", gName);
    return 2;
}
