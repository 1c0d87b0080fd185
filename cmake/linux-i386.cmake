# Linux on i386 (i686-linux-gnu), run under qemu-i386.
set(CROSS_TRIPLE i686-linux-gnu)
set(CROSS_QEMU i386)
set(CROSS_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# qemu's user-mode i386 emulator (7.2 and 10.0 alike) hangs a dynamically
# linked program at its first thread, which a native i386 machine runs: the
# programs here are linked static (utility/CMakeLists.txt).
set(FILECIPHER_STATIC_PROGRAMS ON)
