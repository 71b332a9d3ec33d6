// QelAurora3: plasma variation 3, plain build.
#include "plasma/variation3.h"
#include "plugins/catalogue.h"

struct QelAurora3Definition {
    static constexpr PluginIdentity kIdentity{
        "vd4c", "QelAurora3", 877, "Adds plasma effect onto input - variation 3",
        QEL_ABOUT("QelAurora3")};
    // A parameter's index is its place in this list, and the plain build has no Enable Alpha, so
    // FX Amount is 10.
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
        {0.9f, "FX Amount"},
    };
    // Must stay equal to FX Amount's place in kParams whenever entries are added or moved.
    static constexpr std::uint32_t kAmountIndex = 10;
    using Renderer = PlasmaRenderer<Variation3Rules>;
};

QEL_PLUGIN(QelAurora3Definition)
