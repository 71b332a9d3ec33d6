// QelAurora4: plasma variation 4, plain build.
#include "plasma/variation4.h"
#include "plugins/catalogue.h"

struct QelAurora4Definition {
    static constexpr PluginIdentity kIdentity{
        "vd4d", "QelAurora4", 876, "Adds plasma effect onto input - variation 4",
        QEL_ABOUT("QelAurora4")};
    // This list has the same layout as QelAurora3's with its own defaults and no Enable Alpha
    // entry, so FX Amount is 10.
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
        {0.23f, "FX Amount"},
    };
    // Must stay equal to FX Amount's place in kParams whenever entries are added or moved.
    static constexpr std::uint32_t kAmountIndex = 10;
    using Renderer = PlasmaRenderer<Variation4Rules>;
};

QEL_PLUGIN(QelAurora4Definition)
