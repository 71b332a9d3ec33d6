// The one export of a plug-in library: visibility and calling convention.
#pragma once

#if defined(_WIN32)
// Exported by name and ordinal 1 through the library's .def file.
#define QEL_EXPORT
#if defined(_M_IX86) || defined(__i386__)
#define QEL_CALL __stdcall
#else
#define QEL_CALL
#endif
#else
#define QEL_EXPORT __attribute__((visibility("default")))
#define QEL_CALL
#endif
