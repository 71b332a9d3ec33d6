# Windows x86_64 cross build with Debian's mingw-w64 (see mingw-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# GCC here does not align the stack for 32- and 64-byte vectors it spills in
# the AVX2 and AVX-512 kernels; the assembler makes every aligned vector move
# an unaligned one, which is as fast on aligned data.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
