#include <cstring>

#include "framework/plugin.h"

const std::uint32_t gPluginCaps[kPluginCapsCount] = {
    0, 1, 1, 1, 1,          // 16-bit no, 24-bit, 32-bit, copying processing, (4)
    0, 0, 0, 0, 0,          // (5 to 9)
    1, 1,                   // minimum and maximum input frames
    0, 0, 0,                // (12 to 14)
    3,                      // in place and copy both
    1, 2,                   // (16, 17)
    65535, 65535, 65535, 65535,  // (18 to 21)
};

namespace {

template <class T>
void setIfDifferent(T& field, const T& value) {
    if (field != value) field = value;
}

void setBytesIfDifferent(std::uint8_t* pField, const std::uint8_t* pValue, std::size_t size) {
    if (std::memcmp(pField, pValue, size) != 0) std::memcpy(pField, pValue, size);
}

}  // namespace

PlugInfoStruct* refillPlugInfo(PlugInfoStruct& info, const PluginIdentity& identity) {
    std::uint8_t uniqueID[4];
    std::memcpy(uniqueID, identity.uniqueID, sizeof uniqueID);
    std::uint8_t name[16] = {};
    std::memcpy(name, identity.name, std::strlen(identity.name));
    setIfDifferent(info.APIMajorVersion, std::uint32_t{1});
    setIfDifferent(info.APIMinorVersion, std::uint32_t{0});
    setBytesIfDifferent(info.uniqueID, uniqueID, sizeof uniqueID);
    setBytesIfDifferent(info.pluginName, name, sizeof name);
    setIfDifferent(info.pluginType, FF_EFFECT);
    return &info;
}

PlugExtendedInfoStruct* refillPlugExtendedInfo(PlugExtendedInfoStruct& info,
                                               const PluginIdentity& identity) {
    setIfDifferent(info.majorVersion, std::uint32_t{3});
    setIfDifferent(info.minorVersion, identity.minorVersion);
    setIfDifferent(info.description, identity.description);
    setIfDifferent(info.about, identity.about);
    setIfDifferent(info.freeFrameExtendedDataSize, std::uint32_t{0});
    setIfDifferent(info.freeFrameExtendedDataBlock, static_cast<void*>(nullptr));
    return &info;
}
