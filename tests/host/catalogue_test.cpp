// The twelve plug-ins' identities and parameter tables, one row each, as a
// host reads them through plugMain.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_plugin.h"

namespace {

// Expected name and default of one parameter; the default is later compared bit for bit, so each
// literal here must be exactly the float the plug-in returns.
struct Param {
    const char* name;
    float defaultValue;
};

// Expected values for one plug-in; params lists the parameters in index order, and amountIndex
// must point at the entry named "FX Amount" or "Blend" within that order.
struct Row {
    const char* name;
    const char* uniqueID;
    std::uint32_t minorVersion;
    const char* description;
    std::vector<Param> params;
    std::uint32_t amountIndex;  // "FX Amount" or "Blend"
    // Truncated, not rounded: for example 0.16f * 255 is about 40.8, stored as 40, and 0.25f * 255
    // is about 63.75, stored as 63.
    int amount;                 // the composition amount at the defaults
};

// gtest finds this overload by argument-dependent lookup and uses it to print a Row in failure
// messages, so only the plug-in name is shown.
void PrintTo(const Row& row, std::ostream* pOut) { *pOut << row.name; }

// The first ten parameters of a plasma variation, the same in both builds.
std::vector<Param> plasmaParams(int variation, std::vector<Param> tail) {
    // The names are shared by all five variations; the defaults row is chosen by variation - 1, so
    // variation must be 1 to 5.
    const char* names[10] = {"Freq Temp", "Rot Step 1", "Rot Step 2", "Rot Step 3", "Mul1",
                             "Mul2",      "Mul3",       "Zoom Offs X", "Zoom Offs Y", "Sin Mods"};
    const float defaults[5][10] = {
        {0.4f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.2f, 0.1f, 0.1f, 0.0f},
        {0.2f, 0.502f, 0.503f, 0.508f, 0.2f, 0.23f, 0.5f, 0.1f, 0.1f, 0.0f},
        {0.48f, 0.47f, 0.53f, 0.55f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f},
        {0.48f, 0.51f, 0.54f, 0.48f, 0.2f, 0.23f, 0.22f, 0.1f, 0.0f, 0.0f},
        {0.96f, 0.52f, 0.48f, 0.56f, 0.2f, 0.47f, 0.0f, 0.2f, 0.2f, 0.0f},
    };
    std::vector<Param> params;
    // The ten shared entries come first and the tail follows in the order given, so a tail of
    // {Limit, Enable Alpha, FX Amount} puts FX Amount at index 12.
    for (int i = 0; i < 10; ++i) params.push_back({names[i], defaults[variation - 1][i]});
    params.insert(params.end(), tail.begin(), tail.end());
    return params;
}

// Returns the pointer of a function-local static string, which stays valid for the whole run, so a
// Row can hold it as a plain const char*.
const char* plasma(int variation) {
    static const std::string texts[5] = {
        "Adds plasma effect onto input - variation 1", "Adds plasma effect onto input - variation 2",
        "Adds plasma effect onto input - variation 3", "Adds plasma effect onto input - variation 4",
        "Adds plasma effect onto input - variation 5"};
    return texts[variation - 1].c_str();
}

const std::vector<Row>& catalogue() {
    // Built once on first use; the storm rows spell out all their parameters because their first
    // ten defaults match none of the five plasma variations.
    static const std::vector<Row> rows = {
        {"QelAurora1", "vd4a", 879, plasma(1), plasmaParams(1, {{"FX Amount", 0.16f}, {"Limit", 0.0f}}), 10, 40},
        {"QelAurora1A", "vm81", 859, plasma(1),
         plasmaParams(1, {{"Limit", 0.0f}, {"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}), 12, 63},
        {"QelAurora2", "vd4b", 872, plasma(2), plasmaParams(2, {{"FX Amount", 0.63f}}), 10, 160},
        {"QelAurora2A", "vm72", 867, plasma(2), plasmaParams(2, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}),
         11, 63},
        {"QelAurora3", "vd4c", 877, plasma(3), plasmaParams(3, {{"FX Amount", 0.9f}}), 10, 229},
        {"QelAurora3A", "vm73", 868, plasma(3), plasmaParams(3, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}),
         11, 63},
        {"QelAurora4", "vd4d", 876, plasma(4), plasmaParams(4, {{"FX Amount", 0.23f}}), 10, 58},
        {"QelAurora4A", "vm74", 869, plasma(4), plasmaParams(4, {{"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}),
         11, 63},
        {"QelAurora5", "vd4e", 872, plasma(5), plasmaParams(5, {{"FX Amount", 0.5f}, {"Limit", 0.0f}}), 10, 127},
        {"QelAurora5A", "vm75", 868, plasma(5),
         plasmaParams(5, {{"Limit", 0.0f}, {"Enable Alpha", 0.0f}, {"FX Amount", 0.25f}}), 12, 63},
        {"QelAuroraStorm1", "vd4f", 922, "Adds a very dynamic plasma noise effect onto input - variation 1",
         {{"Freq Temp", 0.53f}, {"Rot Step 1", 0.58f}, {"Rot Step 2", 0.55f}, {"Rot Step 3", 0.43f},
          {"Mul1", 0.23f}, {"Mul2", 0.5f}, {"Mul3", 0.1f}, {"Zoom Offs X", 0.08f}, {"Zoom Offs Y", 0.38f},
          {"Sin Mods", 1.0f}, {"Random Seed", 0.31f}, {"Blend", 0.73f}, {"Bleed", 0.18f}},
         11, 186},
        {"QelAuroraStorm2", "vd4g", 871, "Adds a very dynamic plasma noise effect onto input - variation 2",
         {{"Freq Temp", 0.42f}, {"Rot Step 1", 0.56f}, {"Rot Step 2", 0.55f}, {"Rot Step 3", 0.52f},
          {"Mul1", 0.2f}, {"Mul2", 0.23f}, {"Mul3", 0.25f}, {"Zoom Offs X", 0.16f}, {"Zoom Offs Y", 0.03f},
          {"Sin Mods", 0.34f}, {"Random Seed", 0.89f}, {"Blend", 0.65f}},
         11, 165},
    };
    return rows;
}

// A 16-byte name field: the text, then NUL bytes.
std::array<char, 16> paddedField(const char* text) {
    // Value-initialised, so every byte after the text is NUL; the 16-byte comparisons therefore
    // also check the padding.
    std::array<char, 16> field{};
    std::memcpy(field.data(), text, std::strlen(text));
    return field;
}

TEST(CatalogueTable, UniqueIdentifiersDiffer) {
    std::set<std::string> ids;
    // A set drops repeated IDs, so any two rows sharing an ID leave it smaller than the catalogue.
    for (const Row& row : catalogue()) ids.insert(row.uniqueID);
    EXPECT_EQ(ids.size(), catalogue().size());
}

class Catalogue : public testing::TestWithParam<Row> {};

TEST_P(Catalogue, IdentityParametersAndFrames) {
    const Row& row = GetParam();
    auto plugin = loadPlugin(pluginPath(row.name));
    ASSERT_TRUE(plugin);

    const PlugInfoStruct* pInfo = plugin->getInfo();
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->APIMajorVersion, 1u);
    EXPECT_EQ(pInfo->APIMinorVersion, 0u);
    // The ID is four bytes with no terminator, hence memcmp rather than a string compare.
    EXPECT_EQ(std::memcmp(pInfo->uniqueID, row.uniqueID, 4), 0);
    EXPECT_EQ(std::memcmp(pInfo->pluginName, paddedField(row.name).data(), 16), 0);
    EXPECT_EQ(pInfo->pluginType, FF_EFFECT);

    const PlugExtendedInfoStruct* pExtended = plugin->getExtendedInfo();
    ASSERT_NE(pExtended, nullptr);
    EXPECT_EQ(pExtended->majorVersion, 3u);
    EXPECT_EQ(pExtended->minorVersion, row.minorVersion);
    EXPECT_STREQ(pExtended->description, row.description);
    // The about text must begin with the name and version lead and carry more text after it.
    const std::string about = pExtended->about;
    const std::string lead = std::string(row.name) + " - Version 3.x - ";
    EXPECT_EQ(about.substr(0, lead.size()), lead);
    EXPECT_GT(about.size(), lead.size());  // the maker's notice
    EXPECT_EQ(pExtended->freeFrameExtendedDataSize, 0u);
    EXPECT_EQ(pExtended->freeFrameExtendedDataBlock, nullptr);

    // ASSERT, not EXPECT, so the loop below never indexes past row.params when the counts differ.
    ASSERT_EQ(plugin->numParameters(), row.params.size());
    for (std::uint32_t i = 0; i < row.params.size(); ++i) {
        // Code FF_GETPARAMETERNAME returns the address of the 16-byte name field as a word, cast
        // back to a character pointer here.
        const auto* pField = reinterpret_cast<const char*>(plugin->call(FF_GETPARAMETERNAME, i));
        EXPECT_EQ(std::memcmp(pField, paddedField(row.params[i].name).data(), 16), 0) << i;
        // Comparing bit patterns makes the check exact: a neighbouring float, or -0.0f against
        // 0.0f, would fail.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(plugin->parameterDefault(i)),
                  std::bit_cast<std::uint32_t>(row.params[i].defaultValue))
            << i;
        EXPECT_EQ(plugin->call(FF_GETPARAMETERTYPE, i), FF_TYPE_STANDARD) << i;
    }
    // The index one past the last parameter must be refused.
    EXPECT_EQ(plugin->call(FF_GETPARAMETERNAME, row.params.size()), FF_FAIL);
    const std::string amountName = plugin->parameterName(row.amountIndex);
    EXPECT_TRUE(amountName == "FX Amount" || amountName == "Blend") << amountName;
    // QelAuroraStorm1's Blend default 0.73f gives about 186.15, truncated to the row's 186.
    EXPECT_EQ(static_cast<int>(plugin->parameterDefault(row.amountIndex) * 255.0f), row.amount);

    // Every plug-in makes and draws instances at both depths.
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const FFWord h = plugin->instantiate(5, 3, depth);
        ASSERT_NE(h, FF_FAIL);
        // A 5 x 3 frame is 45 bytes at 24 bits and 60 at 32 bits.
        std::vector<std::uint8_t> frame = patternFrame(5 * 3 * (depth == FF_DEPTH_24 ? 3 : 4));
        EXPECT_EQ(plugin->processFrame(h, frame.data()), FF_SUCCESS);
        EXPECT_EQ(plugin->deInstantiate(h), FF_SUCCESS);
    }
}

// Each test instance is named after the plug-in it checks.
INSTANTIATE_TEST_SUITE_P(Plugins, Catalogue, testing::ValuesIn(catalogue()),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
