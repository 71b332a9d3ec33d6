/*
 * Opens a plug-in for the test tools. With QEL_PE32_LOADER defined, a path ending in ".dll", in
 * any letter case, is loaded by pe32::Library and adopted with callDll and closeDll as its call
 * and close functions; every other path goes to PluginLibrary::open.
 */
#include "tests/tools/open_plugin.h"

#if defined(QEL_PE32_LOADER)
#include <strings.h>

#include "tests/pe32/pe32_library.h"

namespace {

bool isDll(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0;
}

FFWord callDll(void* pLibrary, std::uint32_t functionCode, FFWord parameter, FFWord instance) {
    return static_cast<pe32::Library*>(pLibrary)->callPlugMain(functionCode, parameter, instance);
}

void closeDll(void* pLibrary) {
    delete static_cast<pe32::Library*>(pLibrary);
}

}  // namespace
#endif

std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, std::string& error) {
#if defined(QEL_PE32_LOADER)
    if (isDll(path)) {
        std::unique_ptr<pe32::Library> dll = pe32::Library::load(path, error);
        if (!dll) return nullptr;
        // release gives up the unique_ptr's hold, so the Library is deleted only through closeDll.
        return PluginLibrary::adopt({dll.release(), callDll, closeDll});
    }
#endif
    return PluginLibrary::open(path, error);
}
