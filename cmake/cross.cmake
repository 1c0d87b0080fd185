# The Linux deliverables for other architectures, cross-built from the same
# sources with Debian's cross compilers beside the host build, and with the
# tests their tests run here under qemu's user-mode emulator: the kernel,
# library and utility tests, the command-line table and the file runs, each
# named by its architecture.  Speed under emulation means nothing; the bytes
# must be the host's.
#
#   s390x    big-endian, 64-bit
#   aarch64  little-endian, 64-bit
#   armhf    little-endian, 32-bit (its files past 2 GiB are tested)
#   i386     little-endian, 32-bit, x86 (natively where the kernel runs it)
include(${CMAKE_CURRENT_LIST_DIR}/sub_build.cmake)

set(cross_all s390x aarch64 armhf i386)
if(FILECIPHER_CROSS STREQUAL "ON")
  set(cross_arches ${cross_all})
else()
  string(REPLACE "," ";" cross_arches "${FILECIPHER_CROSS}")
endif()
# Each architecture's triple and emulator, as its toolchain file
# (cmake/linux-ARCH.cmake) names them.
set(cross_s390x s390x-linux-gnu s390x)
set(cross_aarch64 aarch64-linux-gnu aarch64)
set(cross_armhf arm-linux-gnueabihf arm)
set(cross_i386 i686-linux-gnu i386)
# Each architecture's name in Debian and its memcheck's.
set(debian_s390x s390x s390x)
set(debian_aarch64 arm64 arm64)
set(debian_armhf armhf arm)
set(debian_i386 i386 x86)

# The constant-time test of each build under that architecture's own
# memcheck: the three others' memcheck runs under qemu with their C library
# and its symbols (scripts/fetch-valgrind-cross.sh); the i386 build runs
# under the host's memcheck where the kernel runs 32-bit code, with the
# i386 C library's symbols fetched the same way.
set(cross_taint_args)
if(FILECIPHER_CROSS_TAINT AND FILECIPHER_TESTS)
  set(vg_root ${FILECIPHER_CROSS_VALGRIND})
  find_program(VALGRIND_FOR_CROSS valgrind)
  if(NOT VALGRIND_FOR_CROSS)
    message(FATAL_ERROR "the cross builds' constant-time tests need valgrind: install valgrind")
  endif()
  foreach(arch ${cross_arches})
    list(GET debian_${arch} 0 deb)
    if(NOT EXISTS ${vg_root}/${deb}/.complete)
      message(FATAL_ERROR "the ${arch} constant-time test needs that architecture's memcheck in ${vg_root}: "
                          "run scripts/fetch-valgrind-cross.sh ${vg_root} (or configure with -DFILECIPHER_CROSS_TAINT=OFF)")
    endif()
  endforeach()
  # memcheck's header is the same file for every architecture: the host's,
  # copied where a cross compiler finds nothing else of the host's.
  file(COPY /usr/include/valgrind/valgrind.h /usr/include/valgrind/memcheck.h
       DESTINATION ${CMAKE_BINARY_DIR}/memcheck-include/valgrind)
  set(cross_taint_args -DFILECIPHER_MEMCHECK_INCLUDE=${CMAKE_BINARY_DIR}/memcheck-include)
endif()

foreach(arch ${cross_arches})
  if(NOT arch IN_LIST cross_all)
    message(FATAL_ERROR "FILECIPHER_CROSS: no architecture ${arch}; the known ones are ${cross_all}")
  endif()
  list(GET cross_${arch} 0 triple)
  list(GET cross_${arch} 1 qemu)
  find_program(CROSS_${arch}_CXX ${triple}-g++)
  if(NOT CROSS_${arch}_CXX)
    message(FATAL_ERROR "the ${arch} build needs Debian's cross compiler: install g++-${triple} "
                        "(or configure with -DFILECIPHER_CROSS=OFF)")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/linux-${arch})
  filecipher_sub_build(linux-${arch} ${PROJECT_SOURCE_DIR}/cmake/linux-${arch}.cmake ${cross_taint_args})

  if(NOT FILECIPHER_TESTS)
    continue()
  endif()
  find_program(QEMU_${arch} qemu-${qemu})
  if(NOT QEMU_${arch})
    message(FATAL_ERROR "the ${arch} tests run under qemu-${qemu}: install qemu-user "
                        "(or configure with -DFILECIPHER_CROSS=OFF)")
  endif()
  set(emulator ${QEMU_${arch}} -L /usr/${triple})
  # Where this kernel runs 32-bit x86 code, the i386 build runs natively on
  # its own C library, through that library's loader: the same libraries as
  # under qemu, and the AVX2 engines at the CPU's speed rather than
  # emulated a hundred times slower.
  if(arch STREQUAL "i386")
    set(loader /usr/${triple}/lib/ld-linux.so.2)
    execute_process(COMMAND ${loader} --version RESULT_VARIABLE runs_natively OUTPUT_QUIET ERROR_QUIET)
    if(runs_natively EQUAL 0)
      set(emulator ${loader} --library-path /usr/${triple}/lib)
    endif()
  endif()
  list(JOIN emulator " " emulator_text)
  message(STATUS "Linux ${arch} tests run under ${emulator_text}")

  # The stack scan too: each architecture's frames are its own, and what
  # an engine's run leaves below them is wiped by sizes that must hold
  # there.
  foreach(test kernel_tests library_tests utility_tests stack_wipe_tests)
    add_test(NAME linux_${arch}_${test} COMMAND ${emulator} ${dir}/tests/${test})
  endforeach()
  add_test(NAME linux_${arch}_cli_cases
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/cli/run_cases.py ${dir}/utility/filecipher
      --wrap ${emulator_text})
  # The host's program is the other build whose files this one must read
  # and write.  A 32-bit build also takes a file past 2 GiB: armhf's, whose
  # emulator runs it at tens of MB/s where qemu-i386 manages a few.
  set(large)
  if(arch STREQUAL "armhf" AND FILECIPHER_LARGE_TESTS)
    set(large --large)
  endif()
  add_test(NAME linux_${arch}_cli_run
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/cli/test_run.py
      --program ${dir}/utility/filecipher --faults ${dir}/tests/filecipher_faults --vectors ${VECTORS_DIR}
      --wrap ${emulator_text} --other $<TARGET_FILE:filecipher> --quick ${large})
  set_tests_properties(linux_${arch}_cli_run PROPERTIES TIMEOUT 1500)

  find_program(CROSS_${arch}_OBJDUMP ${triple}-objdump REQUIRED)
  filecipher_division_tests(linux_${arch} ${CROSS_${arch}_OBJDUMP} ${dir})

  if(cross_taint_args)
    list(GET debian_${arch} 0 deb)
    list(GET debian_${arch} 1 tool)
    add_test(NAME linux_${arch}_constant_time
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/taint/cross_memcheck.sh ${arch} ${QEMU_${arch}} ${VALGRIND_FOR_CROSS}
        ${FILECIPHER_CROSS_VALGRIND}/${deb} ${tool} ${dir}/tests/taint_tests)
    set_tests_properties(linux_${arch}_constant_time PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
  endif()
endforeach()
