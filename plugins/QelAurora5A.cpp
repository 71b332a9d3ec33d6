// QelAurora5A: plasma variation 5, alpha build.
#include "plasma/variation5.h"
#include "plugins/catalogue.h"

struct QelAurora5ADefinition {
    static constexpr PluginIdentity kIdentity{
        "vm75", "QelAurora5A", 868, "Adds plasma effect onto input - variation 5",
        QEL_ABOUT("QelAurora5A")};
    // A parameter's index is its place in this list: Limit is 10, Enable Alpha is 11 and FX Amount
    // is 12.
    static constexpr ParamSpec kParams[] = {
        {0.96f, "Freq Temp"},
        {0.52f, "Rot Step 1"},
        {0.48f, "Rot Step 2"},
        {0.56f, "Rot Step 3"},
        {0.2f, "Mul1"},
        {0.47f, "Mul2"},
        {0.0f, "Mul3"},
        {0.2f, "Zoom Offs X"},
        {0.2f, "Zoom Offs Y"},
        {0.0f, "Sin Mods"},
        {0.0f, "Limit"},
        {0.0f, "Enable Alpha"},
        {0.25f, "FX Amount"},
    };
    // Both must match the list, and kLimitIndex is passed to Variation5Rules, so moving Limit
    // means changing both.
    static constexpr std::uint32_t kAmountIndex = 12;
    static constexpr std::uint32_t kLimitIndex = 10;
    using Renderer = PlasmaRenderer<Variation5Rules<kLimitIndex>>;
};

QEL_PLUGIN(QelAurora5ADefinition)
