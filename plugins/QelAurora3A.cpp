// QelAurora3A: plasma variation 3, alpha build.
#include "plasma/variation3.h"
#include "plugins/catalogue.h"

struct QelAurora3ADefinition {
    static constexpr PluginIdentity kIdentity{
        "vm73", "QelAurora3A", 868, "Adds plasma effect onto input - variation 3",
        QEL_ABOUT("QelAurora3A")};
    // A parameter's index is its place in this list: Enable Alpha is 10 and FX Amount is 11, one
    // past the plain build.
    static constexpr ParamSpec kParams[] = {
        {0.48f, "Freq Temp"},
        {0.47f, "Rot Step 1"},
        {0.53f, "Rot Step 2"},
        {0.55f, "Rot Step 3"},
        {0.2f, "Mul1"},
        {0.23f, "Mul2"},
        {0.22f, "Mul3"},
        {0.1f, "Zoom Offs X"},
        {0.0f, "Zoom Offs Y"},
        {0.0f, "Sin Mods"},
        {0.0f, "Enable Alpha"},
        {0.25f, "FX Amount"},
    };
    // Must stay equal to FX Amount's place in kParams, and Variation3Rules takes no limit index.
    static constexpr std::uint32_t kAmountIndex = 11;
    using Renderer = PlasmaRenderer<Variation3Rules>;
};

QEL_PLUGIN(QelAurora3ADefinition)
