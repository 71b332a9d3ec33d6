// QelAurora4A: plasma variation 4, alpha build.
#include "plasma/variation4.h"
#include "plugins/catalogue.h"

struct QelAurora4ADefinition {
    static constexpr PluginIdentity kIdentity{
        "vm74", "QelAurora4A", 869, "Adds plasma effect onto input - variation 4",
        QEL_ABOUT("QelAurora4A")};
    // A parameter's index is its place in this list: Enable Alpha is 10 and FX Amount is 11, one
    // past the plain build.
    static constexpr ParamSpec kParams[] = {
        {0.48f, "Freq Temp"},
        {0.51f, "Rot Step 1"},
        {0.54f, "Rot Step 2"},
        {0.48f, "Rot Step 3"},
        {0.2f, "Mul1"},
        {0.23f, "Mul2"},
        {0.22f, "Mul3"},
        {0.1f, "Zoom Offs X"},
        {0.0f, "Zoom Offs Y"},
        {0.0f, "Sin Mods"},
        {0.0f, "Enable Alpha"},
        {0.25f, "FX Amount"},
    };
    // Must stay equal to FX Amount's place in kParams whenever entries are added or moved.
    static constexpr std::uint32_t kAmountIndex = 11;
    using Renderer = PlasmaRenderer<Variation4Rules>;
};

QEL_PLUGIN(QelAurora4ADefinition)
