/*
 * Defines the QelAuroraStorm2 plug-in, with its identity, twelve parameters and NoiseRenderer2,
 * and Blend at index 11 as the amount.
 */
#include "plasma_noise/noise_renderer.h"
#include "plugins/catalogue.h"

struct QelAuroraStorm2Definition {
    static constexpr PluginIdentity kIdentity{
        "vd4g", "QelAuroraStorm2", 871,
        "Adds a very dynamic plasma noise effect onto input - variation 2",
        QEL_ABOUT("QelAuroraStorm2")};
    // There is no Bleed entry here, and NoiseVariation2 sets kHasBleed to false.
    static constexpr ParamSpec kParams[] = {
        {0.42f, "Freq Temp"},   {0.56f, "Rot Step 1"},  {0.55f, "Rot Step 2"},
        {0.52f, "Rot Step 3"},  {0.2f, "Mul1"},         {0.23f, "Mul2"},
        {0.25f, "Mul3"},        {0.16f, "Zoom Offs X"}, {0.03f, "Zoom Offs Y"},
        {0.34f, "Sin Mods"},    {0.89f, "Random Seed"}, {0.65f, "Blend"},
    };
    // Blend's place in kParams, since this list has no FX Amount entry.
    static constexpr std::uint32_t kAmountIndex = 11;
    using Renderer = NoiseRenderer2;
};

QEL_PLUGIN(QelAuroraStorm2Definition)
