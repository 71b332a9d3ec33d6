#pragma once

#include <string>

// Where the build put the plug-in libraries, and their file suffix.
inline std::string pluginPath(const std::string& name) {
    return std::string(QEL_PLUGIN_DIR) + "/" + name + QEL_PLUGIN_SUFFIX;
}
