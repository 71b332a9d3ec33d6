// A plug-in library: the framework around one definition.
//
// A definition is a struct with
//   static constexpr PluginIdentity kIdentity;
//   static constexpr ParamSpec kParams[N];
//   static constexpr std::uint32_t kAmountIndex;   // "FX Amount" or "Blend"
//   using Renderer = ...;                          // see framework/renderer.h
// and QEL_PLUGIN(Definition) in its source makes the library's plugMain.
#pragma once

#include "framework/dispatch.h"
