// Identity and parameters: what a plug-in says about itself (its identity
// records, its parameter table, the capability table), the checks on a
// definition, and an instance's parameter values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/freeframe.h"
#include "framework/renderer.h"

struct PluginIdentity {
    const char* uniqueID;  // four characters
    const char* name;      // at most 15 characters
    std::uint32_t minorVersion;
    const char* description;
    const char* about;
};

struct ParamSpec {
    float defaultValue;
    char name[16];
};

inline constexpr std::uint32_t kPluginCapsCount = 22;
extern const std::uint32_t gPluginCaps[kPluginCapsCount];

// The identity records' contents, filled in when the library loads: queries
// of an intact record then never write, even the first ones on several threads.
constexpr PlugInfoStruct plugInfoFor(const PluginIdentity& identity) {
    PlugInfoStruct info{1, 0, {}, {}, FF_EFFECT};
    for (std::size_t i = 0; i < sizeof info.uniqueID; ++i)
        info.uniqueID[i] = static_cast<std::uint8_t>(identity.uniqueID[i]);
    for (std::size_t i = 0; identity.name[i] != '\0'; ++i)
        info.pluginName[i] = static_cast<std::uint8_t>(identity.name[i]);
    return info;
}

constexpr PlugExtendedInfoStruct plugExtendedInfoFor(const PluginIdentity& identity) {
    return {3, identity.minorVersion, identity.description, identity.about, 0, nullptr};
}

// Rewrites the record's fields that differ from the identity (only a host
// that wrote into it makes any differ), so concurrent queries only read.
PlugInfoStruct* refillPlugInfo(PlugInfoStruct& info, const PluginIdentity& identity);
PlugExtendedInfoStruct* refillPlugExtendedInfo(PlugExtendedInfoStruct& info,
                                               const PluginIdentity& identity);

constexpr bool fitsField(const char* text, std::size_t maxLength) {
    return std::string_view(text).size() <= maxLength;
}

template <class Def>
constexpr bool definitionIsValid() {
    if (std::string_view(Def::kIdentity.uniqueID).size() != 4) return false;
    if (!fitsField(Def::kIdentity.name, 15)) return false;
    for (const ParamSpec& spec : Def::kParams)
        if (spec.name[15] != '\0') return false;
    return Def::kAmountIndex < sizeof(Def::kParams) / sizeof(Def::kParams[0]);
}

// Each value to 0..1 in place; NaN stays.
void clampParameters(ParamValue* pParams, std::uint32_t count);
// Rewrites the 16-byte display text of the value and returns it.
const char* formatParameterDisplay(ParamValue& param);
// trunc(value x 255.0f), 0 for NaN.
std::int32_t amountFromParameter(float value);
