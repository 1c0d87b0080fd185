# Linux on i386 (i686-linux-gnu), run under qemu-i386.
set(CROSS_TRIPLE i686-linux-gnu)
set(CROSS_QEMU i386)
set(CROSS_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
