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

# The division check of a sub-build's kernel objects (tests/taint/division_code.sh)
# and its control, compiled by that build.
function(filecipher_division_tests prefix objdump dir)
  set(check ${PROJECT_SOURCE_DIR}/tests/taint/division_code.sh)
  add_test(NAME ${prefix}_division_code
    COMMAND sh ${check} ${objdump} ${PROJECT_SOURCE_DIR}/kernel ${dir}/kernel/CMakeFiles/kernel.dir)
  add_test(NAME ${prefix}_division_code_control
    COMMAND sh ${check} ${objdump} ${PROJECT_SOURCE_DIR}/kernel --control ${dir}/tests/CMakeFiles/division_control.dir)
endfunction()
