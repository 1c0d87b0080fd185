# Linux on armhf (arm-linux-gnueabihf), run under qemu-arm.
set(CROSS_TRIPLE arm-linux-gnueabihf)
set(CROSS_QEMU arm)
set(CROSS_PROCESSOR armv7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
