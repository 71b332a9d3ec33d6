/*
 * Fills the capability table and puts a host-visible identity record back to its intact contents.
 * Each refill builds the intact record from the identity, then compares it field by field and
 * stores only where a field differs, so a record the host left alone is only read.
 */
#include <cstring>

#include "framework/identity.h"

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
    // Comparing first means an unchanged field is never stored to, not even with the value it
    // already holds.
    if (field != value) field = value;
}

// The whole array is compared at once, and any differing byte rewrites all `size` bytes.
void setBytesIfDifferent(std::uint8_t* pField, const std::uint8_t* pValue, std::size_t size) {
    if (std::memcmp(pField, pValue, size) != 0) std::memcpy(pField, pValue, size);
}

}  // namespace

// The returned pointer is the record the caller passed in, never a copy.
PlugInfoStruct* refillPlugInfo(PlugInfoStruct& info, const PluginIdentity& identity) {
    const PlugInfoStruct intact = plugInfoFor(identity);
    setIfDifferent(info.APIMajorVersion, intact.APIMajorVersion);
    setIfDifferent(info.APIMinorVersion, intact.APIMinorVersion);
    setBytesIfDifferent(info.uniqueID, intact.uniqueID, sizeof intact.uniqueID);
    setBytesIfDifferent(info.pluginName, intact.pluginName, sizeof intact.pluginName);
    setIfDifferent(info.pluginType, intact.pluginType);
    return &info;
}

PlugExtendedInfoStruct* refillPlugExtendedInfo(PlugExtendedInfoStruct& info,
                                               const PluginIdentity& identity) {
    const PlugExtendedInfoStruct intact = plugExtendedInfoFor(identity);
    setIfDifferent(info.majorVersion, intact.majorVersion);
    setIfDifferent(info.minorVersion, intact.minorVersion);
    // Description and about are compared as pointers, not as text: the same text at another
    // address counts as different and is rewritten.
    setIfDifferent(info.description, intact.description);
    setIfDifferent(info.about, intact.about);
    setIfDifferent(info.freeFrameExtendedDataSize, intact.freeFrameExtendedDataSize);
    setIfDifferent(info.freeFrameExtendedDataBlock, intact.freeFrameExtendedDataBlock);
    return &info;
}
