# The project again, for another target: built with TOOLCHAIN in
# ${CMAKE_BINARY_DIR}/NAME beside the host build, its deliverables and,
# with the tests, its test programs, which the host build runs.  Further
# arguments are more cache settings (-DNAME=VALUE) for it.
include(ExternalProject)

function(filecipher_sub_build name toolchain)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DFILECIPHER_BENCH=OFF
      -DFILECIPHER_WINDOWS=OFF
      -DFILECIPHER_CROSS=OFF
      -DFILECIPHER_TESTS=${FILECIPHER_TESTS}
      ${ARGN}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endfunction()
