# Linux on aarch64 (aarch64-linux-gnu), run under qemu-aarch64.
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CROSS_QEMU aarch64)
set(CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
