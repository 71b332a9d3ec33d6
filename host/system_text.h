// Windows' own text for an error code, on one line, for qel-host's messages.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

// Line breaks become blanks and the closing full stop goes; empty when the
// system has no text for the code.
inline std::string systemText(DWORD code) {
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string line(text, length);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line;
}
#endif
