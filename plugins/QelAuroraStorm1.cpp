/*
 * Defines the QelAuroraStorm1 plug-in, with its identity, thirteen parameters and NoiseRenderer1,
 * and Blend at index 11 as the amount.
 */
#include "plasma_noise/noise_renderer.h"
#include "plugins/catalogue.h"

struct QelAuroraStorm1Definition {
    static constexpr PluginIdentity kIdentity{
        "vd4f", "QelAuroraStorm1", 922,
        "Adds a very dynamic plasma noise effect onto input - variation 1",
        QEL_ABOUT("QelAuroraStorm1")};
    // Bleed sits at index 12, after Blend, and NoiseVariation1 sets kHasBleed to true.
    static constexpr ParamSpec kParams[] = {
        {0.53f, "Freq Temp"},   {0.58f, "Rot Step 1"},  {0.55f, "Rot Step 2"},
        {0.43f, "Rot Step 3"},  {0.23f, "Mul1"},        {0.5f, "Mul2"},
        {0.1f, "Mul3"},         {0.08f, "Zoom Offs X"}, {0.38f, "Zoom Offs Y"},
        {1.0f, "Sin Mods"},     {0.31f, "Random Seed"}, {0.73f, "Blend"},
        {0.18f, "Bleed"},
    };
    // Points at Blend, because this list has no FX Amount entry.
    static constexpr std::uint32_t kAmountIndex = 11;
    using Renderer = NoiseRenderer1;
};

QEL_PLUGIN(QelAuroraStorm1Definition)
