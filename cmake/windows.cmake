# The Windows deliverables, cross-built from the same sources with
# mingw-w64 beside the host build, and their tests, run here under Wine.
#
# i686 is the original target: 32-bit blockcore.dll and filecipher.exe.
# x86_64 is the same code for 64-bit Windows.  Each is run under Wine where
# this machine can run that Wine; the headers of both are always checked.
include(ExternalProject)

set(FILECIPHER_WINE_PREFIX_ROOT "/tmp/filecipher-wine" CACHE PATH
    "Where the Wine prefixes for the tests live (outside the source tree)")

foreach(arch i686 x86_64)
  find_program(MINGW_${arch}_CXX ${arch}-w64-mingw32-g++)
  find_program(MINGW_${arch}_OBJDUMP ${arch}-w64-mingw32-objdump)
  if(NOT MINGW_${arch}_CXX OR NOT MINGW_${arch}_OBJDUMP)
    message(STATUS "no ${arch}-w64-mingw32 toolchain: Windows ${arch} not built")
    continue()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
  ExternalProject_Add(windows-${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DFILECIPHER_BENCH=OFF
      -DFILECIPHER_WINDOWS=OFF
      -DFILECIPHER_TESTS=${FILECIPHER_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)

  if(NOT FILECIPHER_TESTS)
    continue()
  endif()
  set(dll ${dir}/library/blockcore.dll)
  set(exe ${dir}/utility/filecipher.exe)
  add_test(NAME windows_${arch}_headers
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/check_pe.sh ${MINGW_${arch}_OBJDUMP} ${dll} ${exe})

  # Which Wine runs this architecture, if any does on this machine.
  if(arch STREQUAL "i686")
    set(wine_candidates /usr/lib/wine/wine /usr/bin/wine)
    set(winearch win32)
  else()
    set(wine_candidates /usr/lib/wine/wine64 /usr/bin/wine64)
    set(winearch win64)
  endif()
  set(wine "")
  foreach(candidate ${wine_candidates})
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} --version RESULT_VARIABLE bad OUTPUT_QUIET ERROR_QUIET)
      if(NOT bad)
        set(wine ${candidate})
        break()
      endif()
    endif()
  endforeach()
  if(NOT wine)
    message(STATUS "no Wine runs ${arch} programs here: Windows ${arch} checked by its headers only")
    continue()
  endif()
  message(STATUS "Windows ${arch} tests run under ${wine}")

  set(env "WINEPREFIX=${FILECIPHER_WINE_PREFIX_ROOT}-${arch};WINEARCH=${winearch};WINEDEBUG=-all")
  add_test(NAME windows_${arch}_wine_start COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh ${wine} start)
  add_test(NAME windows_${arch}_wine_stop COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh ${wine} stop)
  set_tests_properties(windows_${arch}_wine_start PROPERTIES FIXTURES_SETUP wine_${arch} ENVIRONMENT "${env}")
  set_tests_properties(windows_${arch}_wine_stop PROPERTIES FIXTURES_CLEANUP wine_${arch} ENVIRONMENT "${env}")

  add_test(NAME windows_${arch}_dll COMMAND ${wine} ${dir}/tests/windows/dll_test.exe Z:${dll} ${VECTORS_DIR})
  # A program that crashes under Wine may still exit with 0: the end
  # marker and the count decide.
  set_tests_properties(windows_${arch}_dll PROPERTIES
    PASS_REGULAR_EXPRESSION " 0 failed[\r\n]+END" FAIL_REGULAR_EXPRESSION "FAIL")
  add_test(NAME windows_${arch}_cli_cases
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/cli/run_cases.py ${exe} --runner ${wine} --crlf)
  add_test(NAME windows_${arch}_cli_run
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/cli/test_run.py
      --program ${exe} --faults ${dir}/tests/windows/filecipher_faults.exe --vectors ${VECTORS_DIR}
      --runner ${wine} --crlf)
  set_tests_properties(windows_${arch}_dll windows_${arch}_cli_cases windows_${arch}_cli_run PROPERTIES
    FIXTURES_REQUIRED wine_${arch} ENVIRONMENT "${env}" RESOURCE_LOCK wine_${arch})
endforeach()

# The Windows deliverables in one zip: the 32-bit DLL with its import
# library, export list and header, and the program.
if(TARGET windows-i686)
  set(win ${CMAKE_BINARY_DIR}/windows-i686)
  set(zip ${CMAKE_BINARY_DIR}/packages/filecipher-${PROJECT_VERSION}-win32.zip)
  set(stage ${CMAKE_BINARY_DIR}/packages/filecipher-${PROJECT_VERSION}-win32)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${win}/library/blockcore.dll ${win}/library/libblockcore.dll.a
            ${PROJECT_SOURCE_DIR}/library/blockcore.def ${PROJECT_SOURCE_DIR}/include/blockcore.h
            ${win}/utility/filecipher.exe ${stage}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/packages
            ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip filecipher-${PROJECT_VERSION}-win32
    DEPENDS windows-i686 ${PROJECT_SOURCE_DIR}/library/blockcore.def ${PROJECT_SOURCE_DIR}/include/blockcore.h
    COMMENT "Packing the Windows deliverables")
  add_custom_target(windows-zip ALL DEPENDS ${zip})
  if(FILECIPHER_TESTS)
    add_test(NAME windows_zip COMMAND Python3::Interpreter -c
      "import sys, zipfile; names = sorted(n.split('/')[-1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith('/')); want = ['blockcore.def', 'blockcore.dll', 'blockcore.h', 'filecipher.exe', 'libblockcore.dll.a']; print(names); sys.exit(names != want)"
      ${zip})
  endif()
endif()
