// What a host reads from a plug-in before it draws: the identity, the
// capabilities and the parameter table with each default's display text.
// `qel-host info` prints it, and the test tools print it too, so that builds
// for other platforms and word sizes are compared on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/loader.h"

// A fixed-size text field, up to its first NUL.
std::string fixedText(const std::uint8_t* pBytes, std::size_t size);

// An answer that is the address of a record: neither 0 nor FF_FAIL.
inline bool isRecord(FFWord word) { return word != 0 && word != FF_FAIL; }

// Prints it all to standard output, the display texts from a small live instance.
void printPluginInfo(const PluginLibrary& plugin);
