// No message boxes here: the text goes to standard error, where the host's
// user (or a test) reads it.
#include <cstdio>

#include "framework/framework.h"

void showMessage(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}
