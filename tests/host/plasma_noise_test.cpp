// The two plasma-noise plug-ins' frames as a host sees them, through plugMain.
#include <gtest/gtest.h>

#include <vector>

#include "host/test_picture.h"
#include "tests/support/test_plugin.h"

namespace {

// Each plasma-noise plug-in with its "Random Seed" default (parameter 10).
struct SeededPlugin {
    const char* name;
    float seed;
};
const SeededPlugin kPlugins[] = {{"QelAuroraStorm1", 0.31f}, {"QelAuroraStorm2", 0.89f}};

// Frames through both libraries at both pixel sizes: the picture changes,
// the fourth byte is kept, and two instances draw alike however the first
// got to its tables.
TEST(PlasmaNoisePlugins, FramesAreDrawnAndRepeatable) {
    const std::uint32_t w = 64, h = 48;
    for (const SeededPlugin& c : kPlugins) {
        auto plugin = loadPlugin(pluginPath(c.name));
        ASSERT_TRUE(plugin);
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            SCOPED_TRACE(testing::Message() << c.name << " depth " << depth);
            const int bpp = depth == FF_DEPTH_24 ? 3 : 4;
            const std::vector<std::uint8_t> picture = makeTestPicture(w, h, bpp);
            const FFWord first = plugin->instantiate(w, h, depth);
            const FFWord second = plugin->instantiate(w, h, depth);
            ASSERT_NE(first, FF_FAIL);
            ASSERT_NE(second, FF_FAIL);

            // The first instance passes through other seed codes, with 1.0 among them.
            std::vector<std::uint8_t> a;
            const float seeds[6] = {1.0f, 0.2f, 0.0f, c.seed, c.seed, c.seed};
            for (float seed : seeds) {
                a = picture;
                ASSERT_EQ(plugin->setParameter(first, 10, seed), FF_SUCCESS);
                ASSERT_EQ(plugin->processFrame(first, a.data()), FF_SUCCESS);
            }

            std::vector<std::uint8_t> b = picture;
            for (int i = 0; i < 6; ++i) {
                b = picture;
                ASSERT_EQ(plugin->processFrame(second, b.data()), FF_SUCCESS);
            }
            EXPECT_EQ(a, b);  // six frames each, same seed code, same phases
            EXPECT_NE(a, picture);
            if (bpp == 4) {
                for (std::size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], picture[i]) << i;
            }

            EXPECT_EQ(plugin->deInstantiate(first), FF_SUCCESS);
            EXPECT_EQ(plugin->deInstantiate(second), FF_SUCCESS);
        }
    }
}

}  // namespace
