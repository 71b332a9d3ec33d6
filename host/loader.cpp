/*
 * The code opens a plug-in library by path, with LoadLibraryA on Windows and dlopen elsewhere,
 * finds its plugMain, and wraps the handle in a PluginLibrary. Each query method passes one
 * function code and its argument words through call. The methods read the returned word as a
 * pointer, a count, float bits or a status. Name and display strings are cut at 16 bytes or the
 * first NUL. An adopted library has no handle or plugMain and is closed through its own close
 * function.
 */
#include "host/loader.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "host/system_text.h"
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
// What LoadLibrary's error means, on one line: the system's text, and what it
// leaves unsaid about the file named.
std::string loadError(const std::string& path, DWORD code) {
    std::string line = systemText(code);
    // The system text can carry a "%1" insert for the file; its first one is replaced with "the
    // file".
    const std::size_t insert = line.find("%1");
    if (insert != std::string::npos) line.replace(insert, 2, "the file");
    if (line.empty()) line = "no text for this error";
    // A pointer size of 8 means this process is 64-bit, so the file named may be a 32-bit DLL.
    if (code == ERROR_BAD_EXE_FORMAT)
        line += sizeof(void*) == 8 ? "; either a 32-bit DLL or no DLL at all"
                                   : "; either a 64-bit DLL or no DLL at all";
    // "Module not found" for a file that exists can only be about a library it depends on.
    if (code == ERROR_MOD_NOT_FOUND && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        line += "; the file is there, so a DLL it needs is missing";
    return line + " (error " + std::to_string(code) + ")";
}
#endif

void* openLibrary(const std::string& path, std::string& error) {
#if defined(_WIN32)
    // A bare name would be searched for along the DLL search order; keep it the file named.
    const std::string local = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
    // On failure the error text is set and null is returned; on success the error text is left
    // untouched.
    HMODULE module = LoadLibraryA(local.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        error = "cannot load " + path + ": " + loadError(path, code);
    }
    return reinterpret_cast<void*>(module);
#else
    // A path without a slash would be searched for; keep it the file named.
    const std::string local = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols from resolving other libraries'
    // references.
    void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror can answer null, which the line below replaces with a fixed text.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
    }
    return handle;
#endif
}

void* findSymbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

void closeLibrary(void* handle) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

std::string fieldText(const char* pField, std::size_t size) {
    if (pField == nullptr) return {};
    std::size_t length = 0;
    while (length < size && pField[length] != '\0') ++length;
    return std::string(pField, length);
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
    void* handle = openLibrary(path, error);
    if (handle == nullptr) return nullptr;
    void* symbol = findSymbol(handle, "plugMain");
    if (symbol == nullptr) {
        error = path + " has no plugMain: not a FreeFrame plug-in";
        closeLibrary(handle);
        return nullptr;
    }
    PlugMain plugMain;
    // The symbol's bits are copied into the function pointer, because a direct cast between object
    // and function pointers is only conditionally supported in C++.
    std::memcpy(&plugMain, &symbol, sizeof plugMain);
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, plugMain, {}));
}

std::unique_ptr<PluginLibrary> PluginLibrary::adopt(const Foreign& library) {
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(nullptr, nullptr, library));
}

PluginLibrary::~PluginLibrary() {
    // A null fPlugMain marks a library made by adopt, which has no handle of its own.
    if (fPlugMain == nullptr)
        fForeign.close(fForeign.pLibrary);
    else
        closeLibrary(fHandle);
}

#if defined(__i386__)
FFWord PluginLibrary::callOffAlignment(const void* pPlugMain, std::uint32_t functionCode, FFWord parameter,
                                       FFWord instance, std::int32_t* pPopped) {
    // The asm pushes words 3, 2 and 1 in that order, so the function code ends on top as the first
    // argument, then calls through words[0].
    const std::uint32_t words[4] = {reinterpret_cast<std::uint32_t>(pPlugMain), functionCode, parameter, instance};
    FFWord result;
    std::uint32_t before, after;
    // Three words pushed from a 16-byte boundary; esi, which both conventions
    // keep, brings back the stack whoever pops the arguments.
    asm volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "pushl 12(%3)\n\t"
        "pushl 8(%3)\n\t"
        "pushl 4(%3)\n\t"
        "call *(%3)\n\t"
        "mov %%esp, %%edx\n\t"
        "mov %%esi, %%esp"
        : "=a"(result), "=&S"(before), "=&d"(after)
        : "r"(words)
        : "ecx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory", "cc");
    // After the three pushes, esp is (before & ~15) - 12. A callee that pops its 12 argument bytes
    // leaves after = before & ~15, giving 12. A callee that leaves them gives 0.
    if (pPopped != nullptr) *pPopped = static_cast<std::int32_t>(after - ((before & ~15u) - 12));
    return result;
}
#endif

float PluginLibrary::floatFromWord(FFWord word) {
    // The float's bits come back in the low 32 bits of the word.
    const auto bits = static_cast<std::uint32_t>(word);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const PlugInfoStruct* PluginLibrary::getInfo() const {
    return reinterpret_cast<const PlugInfoStruct*>(call(FF_GETINFO));
}

const PlugExtendedInfoStruct* PluginLibrary::getExtendedInfo() const {
    return reinterpret_cast<const PlugExtendedInfoStruct*>(call(FF_GETEXTENDEDINFO));
}

std::uint32_t PluginLibrary::numParameters() const {
    return static_cast<std::uint32_t>(call(FF_GETNUMPARAMETERS));
}

std::string PluginLibrary::parameterName(std::uint32_t index) const {
    const FFWord result = call(FF_GETPARAMETERNAME, index);
    // FF_FAIL means there is no name for this index, and the empty string is returned.
    if (result == FF_FAIL) return {};
    return fieldText(reinterpret_cast<const char*>(result), 16);
}

float PluginLibrary::parameterDefault(std::uint32_t index) const {
    return floatFromWord(call(FF_GETPARAMETERDEFAULT, index));
}

std::uint32_t PluginLibrary::pluginCaps(std::uint32_t index) const {
    return static_cast<std::uint32_t>(call(FF_GETPLUGINCAPS, index));
}

FFWord PluginLibrary::instantiate(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t bitDepth, std::uint32_t orientation) const {
    // The struct lives on this stack frame, so its address is valid only during the call.
    VideoInfoStruct info{width, height, bitDepth, orientation};
    return call(FF_INSTANTIATE, reinterpret_cast<FFWord>(&info));
}

FFWord PluginLibrary::deInstantiate(FFWord instance) const {
    return call(FF_DEINSTANTIATE, 0, instance);
}

FFWord PluginLibrary::setParameter(FFWord instance, std::uint32_t index, float value) const {
    // Zero-initialised, so every field other than index and value is 0.
    SetParameterStruct param{};
    param.index = index;
    param.value.FloatValue = value;
    return call(FF_SETPARAMETER, reinterpret_cast<FFWord>(&param), instance);
}

float PluginLibrary::getParameter(FFWord instance, std::uint32_t index) const {
    return floatFromWord(call(FF_GETPARAMETER, index, instance));
}

std::string PluginLibrary::parameterDisplay(FFWord instance, std::uint32_t index) const {
    const FFWord result = call(FF_GETPARAMETERDISPLAY, index, instance);
    if (result == FF_FAIL) return {};
    return fieldText(reinterpret_cast<const char*>(result), 16);
}

FFWord PluginLibrary::processFrame(FFWord instance, void* pFrame) const {
    return call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(pFrame), instance);
}

FFWord PluginLibrary::processFrameCopy(FFWord instance, ProcessFrameCopyStruct& frames) const {
    return call(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(&frames), instance);
}

FFWord PluginLibrary::processMultiFrame(FFWord instance, MultiFrameStruct* pFrames) const {
    return call(FF_PROCESSMULTIFRAME, reinterpret_cast<FFWord>(pFrames), instance);
}
