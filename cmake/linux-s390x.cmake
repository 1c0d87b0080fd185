# Linux on s390x (s390x-linux-gnu), run under qemu-s390x.
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_QEMU s390x)
set(CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
