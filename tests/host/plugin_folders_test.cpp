// A suite instantiated over no plug-in runs nothing and passes: this check,
// named among the suites over every plug-in (AllPlugins/*), fails instead,
// with one line, for each folder they look in that is missing or holds no
// plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/plugin_work.h"

namespace {

class PluginFolder : public testing::TestWithParam<std::string> {};

TEST_P(PluginFolder, HoldsAPlugin) {
    const std::string& dir = GetParam();
    const char* whose = namedPluginFolders() != nullptr ? " named by QEL_TEST_PLUGINS" : " of this build";
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
        ADD_FAILURE() << "the plug-in folder \"" << dir << "\"" << whose << " does not exist";
    else if (pluginsIn(dir).empty())
        ADD_FAILURE() << "the plug-in folder \"" << dir << "\"" << whose << " holds no plug-in";
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginFolder, testing::ValuesIn(pluginFolders()));

}  // namespace
