// QelAurora5: plasma variation 5, plain build.
#include "plasma/variation5.h"
#include "plugins/catalogue.h"

struct QelAurora5Definition {
    static constexpr PluginIdentity kIdentity{
        "vd4e", "QelAurora5", 872, "Adds plasma effect onto input - variation 5",
        QEL_ABOUT("QelAurora5")};
    // Here Limit comes after FX Amount, so FX Amount is 10 and Limit is 11, the reverse of the
    // order in QelAurora5A.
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
        {0.5f, "FX Amount"},
        {0.0f, "Limit"},
    };
    // Both must match the list above, and kLimitIndex is the value passed to Variation5Rules.
    static constexpr std::uint32_t kAmountIndex = 10;
    static constexpr std::uint32_t kLimitIndex = 11;
    using Renderer = PlasmaRenderer<Variation5Rules<kLimitIndex>>;
};

QEL_PLUGIN(QelAurora5Definition)
