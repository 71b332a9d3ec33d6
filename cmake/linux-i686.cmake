# Linux i686 with Debian's g++-multilib; the top CMakeLists adds -msse2
# -mfpmath=sse for every 32-bit x86 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Tests and tools run natively where this machine runs 32-bit programs, and
# under qemu-i386 user-mode emulation where it does not (a kernel without
# IA-32 emulation, or a sandbox that refuses it). A tiny 32-bit program
# decides, at every configure; the scripts read the answer from the cache.
get_property(QEL_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT QEL_IN_TRY_COMPILE AND NOT DEFINED QEL_I686_PROBED)
  set(QEL_I686_PROBED ON)
  set(probe_dir "${CMAKE_BINARY_DIR}/CMakeFiles/qel-i686-probe")
  file(WRITE "${probe_dir}/probe.c" "#include <stdio.h>\nint main(void) { puts(\"i686\"); return 0; }\n")
  execute_process(COMMAND gcc -m32 probe.c -o probe WORKING_DIRECTORY "${probe_dir}"
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  set(said "")
  if(built EQUAL 0)
    execute_process(COMMAND "${probe_dir}/probe" OUTPUT_VARIABLE said ERROR_QUIET)
  endif()
  if(said STREQUAL "i686\n")
    set(QEL_I686_RUNNER "" CACHE INTERNAL "How the build's programs run: natively")
  else()
    find_program(QEL_QEMU_I386 qemu-i386 REQUIRED)
    set(QEL_I686_RUNNER "${QEL_QEMU_I386};-L;/" CACHE INTERNAL "How the build's programs run: under qemu-i386")
  endif()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${QEL_I686_RUNNER}")
