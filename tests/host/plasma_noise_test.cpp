// The two plasma-noise libraries as a host sees them, through plugMain.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/test_picture.h"
#include "tests/support/test_plugin.h"

namespace {

struct Catalogue {
    const char* name;
    const char* uniqueID;
    std::uint32_t minorVersion;
    const char* description;
    std::vector<std::pair<std::string, float>> params;
};

const Catalogue kCatalogues[] = {
    {"QelAuroraStorm1", "vd4f", 922, "Adds a very dynamic plasma noise effect onto input - variation 1",
     {{"Freq Temp", 0.53f}, {"Rot Step 1", 0.58f}, {"Rot Step 2", 0.55f}, {"Rot Step 3", 0.43f},
      {"Mul1", 0.23f}, {"Mul2", 0.5f}, {"Mul3", 0.1f}, {"Zoom Offs X", 0.08f},
      {"Zoom Offs Y", 0.38f}, {"Sin Mods", 1.0f}, {"Random Seed", 0.31f}, {"Blend", 0.73f},
      {"Bleed", 0.18f}}},
    {"QelAuroraStorm2", "vd4g", 871, "Adds a very dynamic plasma noise effect onto input - variation 2",
     {{"Freq Temp", 0.42f}, {"Rot Step 1", 0.56f}, {"Rot Step 2", 0.55f}, {"Rot Step 3", 0.52f},
      {"Mul1", 0.2f}, {"Mul2", 0.23f}, {"Mul3", 0.25f}, {"Zoom Offs X", 0.16f},
      {"Zoom Offs Y", 0.03f}, {"Sin Mods", 0.34f}, {"Random Seed", 0.89f}, {"Blend", 0.65f}}},
};

TEST(PlasmaNoisePlugins, CatalogueThroughPlugMain) {
    for (const Catalogue& c : kCatalogues) {
        SCOPED_TRACE(c.name);
        auto plugin = loadPlugin(pluginPath(c.name));
        ASSERT_TRUE(plugin);

        const PlugInfoStruct* info = plugin->getInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->APIMajorVersion, 1u);
        EXPECT_EQ(info->APIMinorVersion, 0u);
        EXPECT_EQ(std::memcmp(info->uniqueID, c.uniqueID, 4), 0);
        char name[16] = {};
        std::memcpy(name, c.name, std::strlen(c.name));
        EXPECT_EQ(std::memcmp(info->pluginName, name, 16), 0);  // 15 characters and a NUL
        EXPECT_EQ(info->pluginType, FF_EFFECT);

        const PlugExtendedInfoStruct* ext = plugin->getExtendedInfo();
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->majorVersion, 3u);
        EXPECT_EQ(ext->minorVersion, c.minorVersion);
        EXPECT_STREQ(ext->description, c.description);
        const std::string about = ext->about;
        const std::string prefix = std::string(c.name) + " - Version 3.x - ";
        EXPECT_EQ(about.substr(0, prefix.size()), prefix);
        EXPECT_GT(about.size(), prefix.size());  // followed by the maker's notice
        EXPECT_EQ(ext->freeFrameExtendedDataSize, 0u);
        EXPECT_EQ(ext->freeFrameExtendedDataBlock, nullptr);

        ASSERT_EQ(plugin->numParameters(), c.params.size());
        for (std::uint32_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(plugin->parameterName(i), c.params[i].first) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(plugin->parameterDefault(i)),
                      std::bit_cast<std::uint32_t>(c.params[i].second))
                << i;
            EXPECT_EQ(plugin->call(FF_GETPARAMETERTYPE, i), FF_TYPE_STANDARD) << i;
        }
        EXPECT_EQ(plugin->call(FF_GETPARAMETERNAME, c.params.size()), FF_FAIL);
    }
}

TEST(PlasmaNoisePlugins, UniqueIdentifiersDifferFromEveryOtherPlugin) {
    const char* const names[] = {"QelAurora1",  "QelAurora1A", "QelAurora2",      "QelAurora2A",
                                 "QelAurora3",  "QelAurora3A", "QelAurora4",      "QelAurora4A",
                                 "QelAurora5",  "QelAurora5A", "QelAuroraStorm1", "QelAuroraStorm2"};
    std::set<std::string> ids;
    for (const char* name : names) {
        auto plugin = loadPlugin(pluginPath(name));
        ASSERT_TRUE(plugin) << name;
        ids.insert(std::string(reinterpret_cast<const char*>(plugin->getInfo()->uniqueID), 4));
    }
    EXPECT_EQ(ids.size(), std::size(names));
}

// Frames through both libraries at both pixel sizes: the picture changes,
// the fourth byte is kept, and two instances draw alike however the first
// got to its tables.
TEST(PlasmaNoisePlugins, FramesAreDrawnAndRepeatable) {
    const std::uint32_t w = 64, h = 48;
    for (const Catalogue& c : kCatalogues) {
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
            const float seeds[6] = {1.0f, 0.2f, 0.0f, c.params[10].second, c.params[10].second,
                                    c.params[10].second};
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
