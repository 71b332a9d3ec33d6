// QelAurora2A: plasma variation 2, alpha build.
#include "plasma/variation2.h"
#include "plugins/catalogue.h"

struct QelAurora2ADefinition {
    static constexpr PluginIdentity kIdentity{
        "vm72", "QelAurora2A", 867, "Adds plasma effect onto input - variation 2",
        QEL_ABOUT("QelAurora2A")};
    // A parameter's index is its place in this list: with no Limit entry, Enable Alpha is 10 and
    // FX Amount is 11.
    static constexpr ParamSpec kParams[] = {
        {0.2f, "Freq Temp"},
        {0.502f, "Rot Step 1"},
        {0.503f, "Rot Step 2"},
        {0.508f, "Rot Step 3"},
        {0.2f, "Mul1"},
        {0.23f, "Mul2"},
        {0.5f, "Mul3"},
        {0.1f, "Zoom Offs X"},
        {0.1f, "Zoom Offs Y"},
        {0.0f, "Sin Mods"},
        {0.0f, "Enable Alpha"},
        {0.25f, "FX Amount"},
    };
    // Must name the FX Amount entry, and Variation2Rules takes no limit index because this list
    // has no Limit.
    static constexpr std::uint32_t kAmountIndex = 11;
    using Renderer = PlasmaRenderer<Variation2Rules>;
};

QEL_PLUGIN(QelAurora2ADefinition)
