// What the plug-in definitions share.
#pragma once

#include "framework/plugin.h"

// The about text: the plug-in's name, " - Version 3.x - ", then this notice.
#define QEL_ABOUT(name) name " - Version 3.x - Qel Aurora plasma effects for FreeFrame hosts"
