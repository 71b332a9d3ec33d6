// What a 32-bit Windows DLL finds in place of Windows when the PE32 test
// loader maps it into this 32-bit Linux process: stand-ins for the functions
// it imports, and a thread information block reached through FS.
#pragma once

#include <cstdint>
#include <string>

namespace pe32 {

// The address standing in for `name` imported from `dll` (compared without
// case, as Windows does), or null when the loader has none.
void* standInFor(const char* dll, const char* name);

// Points FS at a thread information block for this (the only) thread, once.
// False with a one-line reason in `error` when the segment cannot be set.
bool installThreadBlock(std::string& error);

// Implicit TLS: the thread block's slots for the blocks of loaded DLLs.
inline constexpr std::uint32_t kTlsSlotCount = 64;
void** tlsSlots();

}  // namespace pe32
