# 64-bit Windows on x86-64, where only 64-bit Wine runs, with mingw-w64.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
