// Every declaration of the framework, for the sources that use several of
// its parts; each part's header says what it holds.
#pragma once

#include "framework/compose.h"
#include "framework/frame_paths.h"
#include "framework/freeframe.h"
#include "framework/host_words.h"
#include "framework/identity.h"
#include "framework/instance.h"
#include "framework/platform.h"
#include "framework/renderer.h"
#include "framework/slots.h"
