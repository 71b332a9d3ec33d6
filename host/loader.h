// Our FreeFrame host side: opens a plug-in library and calls its plugMain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/freeframe.h"
#include "platform/export.h"

class PluginLibrary {
public:
    using PlugMain = FFWord(QEL_CALL*)(std::uint32_t, FFWord, FFWord);

    // A library that a loader of another kind opened (the tests map 32-bit
    // Windows DLLs this way): its plugMain is reached through `call`, and
    // `close` releases it.
    struct Foreign {
        void* pLibrary;
        FFWord (*call)(void* pLibrary, std::uint32_t functionCode, FFWord parameter, FFWord instance);
        void (*close)(void* pLibrary);
    };

    // Null with a one-line reason in `error` when the file is no library or
    // has no plugMain.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
    static std::unique_ptr<PluginLibrary> adopt(const Foreign& library);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    FFWord call(std::uint32_t functionCode, FFWord parameter = 0, FFWord instance = 0) const {
        if (fPlugMain == nullptr) return fForeign.call(fForeign.pLibrary, functionCode, parameter, instance);
#if defined(__i386__)
        return callOffAlignment(reinterpret_cast<const void*>(fPlugMain), functionCode, parameter, instance);
#else
        return fPlugMain(functionCode, parameter, instance);
#endif
    }

#if defined(__i386__)
    // Calls a 32-bit plugMain, __cdecl or __stdcall, with the stack 4 bytes
    // off the 16-byte alignment GCC keeps, as a host built by another
    // compiler may call it: a library that does not realign the stack before
    // its vector code faults on an aligned access. `pPopped`, when given,
    // receives how many bytes of arguments the callee popped.
    static FFWord callOffAlignment(const void* pPlugMain, std::uint32_t functionCode, FFWord parameter,
                                   FFWord instance, std::int32_t* pPopped = nullptr);
#endif

    const PlugInfoStruct* getInfo() const;
    const PlugExtendedInfoStruct* getExtendedInfo() const;
    std::uint32_t numParameters() const;
    // The 16-byte name field, up to its first NUL; empty when refused.
    std::string parameterName(std::uint32_t index) const;
    float parameterDefault(std::uint32_t index) const;
    std::uint32_t pluginCaps(std::uint32_t index) const;

    // The handle, or FF_FAIL.
    FFWord instantiate(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth,
                       std::uint32_t orientation = 1) const;
    FFWord deInstantiate(FFWord instance) const;
    FFWord setParameter(FFWord instance, std::uint32_t index, float value) const;
    float getParameter(FFWord instance, std::uint32_t index) const;
    // The 16-byte display text up to its NUL; empty when refused.
    std::string parameterDisplay(FFWord instance, std::uint32_t index) const;
    FFWord processFrame(FFWord instance, void* pFrame) const;
    FFWord processFrameCopy(FFWord instance, ProcessFrameCopyStruct& frames) const;
    FFWord processMultiFrame(FFWord instance, MultiFrameStruct* pFrames) const;

    static float floatFromWord(FFWord word);

private:
    PluginLibrary(void* pHandle, PlugMain plugMain, const Foreign& foreign)
        : fHandle(pHandle), fPlugMain(plugMain), fForeign(foreign) {}
    void* fHandle;
    PlugMain fPlugMain;  // null for a foreign library
    Foreign fForeign;
};
