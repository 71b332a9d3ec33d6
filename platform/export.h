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

// A host built by another compiler may call plugMain with the stack aligned to
// 4 bytes only: the 32-bit entry realigns it for the vector code behind it.
#if defined(__i386__)
#define QEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QEL_ENTRY
#endif
