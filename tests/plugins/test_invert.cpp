/*
 * Turns TestInvertDefinition into the test plug-in library through the framework's QEL_PLUGIN
 * macro.
 */
#include "tests/plugins/test_invert.h"

QEL_PLUGIN(TestInvertDefinition)
