// Opens a built plug-in for the test tools: the platform's own library, and in
// the 32-bit Linux build also a 32-bit Windows DLL (a ".dll" path), which the
// PE32 test loader maps, so the same checks run on the DLLs we ship.
#pragma once

#include <memory>
#include <string>

#include "host/loader.h"

std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, std::string& error);
