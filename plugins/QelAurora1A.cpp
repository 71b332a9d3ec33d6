// QelAurora1A: plasma variation 1, alpha build.
#include "plasma/variation1.h"
#include "plugins/catalogue.h"

struct QelAurora1ADefinition {
    static constexpr PluginIdentity kIdentity{
        "vm81", "QelAurora1A", 859, "Adds plasma effect onto input - variation 1",
        QEL_ABOUT("QelAurora1A")};
    // Defaults lie in 0..1, and a parameter's index is its place in this list, so Limit is 10 and
    // FX Amount is 12.
    static constexpr ParamSpec kParams[] = {
        {0.4f, "Freq Temp"},
        {0.502f, "Rot Step 1"},
        {0.503f, "Rot Step 2"},
        {0.508f, "Rot Step 3"},
        {0.2f, "Mul1"},
        {0.23f, "Mul2"},
        {0.2f, "Mul3"},
        {0.1f, "Zoom Offs X"},
        {0.1f, "Zoom Offs Y"},
        {0.0f, "Sin Mods"},
        {0.0f, "Limit"},
        {0.0f, "Enable Alpha"},
        {0.25f, "FX Amount"},
    };
    // Both indices must name the FX Amount and Limit entries above, and kLimitIndex also goes into
    // Variation1Rules.
    static constexpr std::uint32_t kAmountIndex = 12;
    static constexpr std::uint32_t kLimitIndex = 10;
    using Renderer = PlasmaRenderer<Variation1Rules<kLimitIndex>>;
};

QEL_PLUGIN(QelAurora1ADefinition)
