# Windows i686 cross build with Debian's mingw-w64 (see mingw-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Hosts built by other compilers keep the stack 4-byte aligned: functions
# that need more realign it (GCC's default here with SSE; stated for sure),
# to 32 and 64 bytes too for the vector kernels' spills, which the 64-bit
# build cannot do (mingw-x86_64.cmake).
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign")
