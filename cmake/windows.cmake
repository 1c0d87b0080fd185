# The Windows deliverables, cross-built from the same sources with
# mingw-w64 beside the host build, and their tests, run here under Wine.
#
# i686 is the original target: 32-bit blockcore.dll and filecipher.exe.
# x86_64 is the same code for 64-bit Windows.  With the tests, the headers
# of both are checked and both run every Windows test under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/sub_build.cmake)

option(FILECIPHER_WINDOWS_TESTS "With the tests, run the Windows builds' tests under Wine" ON)
# Each build tree has prefixes (and so Wine servers) of its own: two test
# runs at once never stop or rewire each other's.
string(MD5 tree_id "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${tree_id} 0 12 tree_id)
set(FILECIPHER_WINE_PREFIX_ROOT "/tmp/filecipher-wine-${tree_id}" CACHE PATH
    "Where the Wine prefixes for the tests live (outside the source tree; one per build tree)")
set(windows_tests OFF)
if(FILECIPHER_TESTS AND FILECIPHER_WINDOWS_TESTS)
  set(windows_tests ON)
  find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(WINESERVER NAMES wineserver)
  # qemu's user-mode emulator runs 32-bit Wine where the kernel does not;
  # scripts/fetch-qemu-i386.sh puts a recent enough one in /opt.
  find_program(QEMU_I386 qemu-i386 PATHS /opt/filecipher-qemu NO_DEFAULT_PATH)
  find_program(QEMU_I386 qemu-i386)
endif()
set(wine_help "run scripts/install-packages.sh, or configure with -DFILECIPHER_WINDOWS_TESTS=OFF to build the Windows deliverables without testing them")

# The names a Windows user types are tested in two locales: Russian, whose
# ANSI code page (1251) has Cyrillic and no "é", and C.UTF-8, whose (1252)
# has "é" and no Cyrillic.
set(name_locales "ru_RU.UTF-8=cp1251" "C.UTF-8=cp1252")
if(windows_tests)
  execute_process(COMMAND locale -a OUTPUT_VARIABLE have_locales ERROR_QUIET)
  string(TOLOWER "${have_locales}" have_locales)
  foreach(entry ${name_locales})
    string(REGEX REPLACE "=.*" "" locale ${entry})
    string(TOLOWER ${locale} wanted)
    string(REPLACE "utf-8" "utf8" wanted ${wanted})
    if(NOT have_locales MATCHES "(^|\n)${wanted}(\n|$)")
      message(FATAL_ERROR "the Windows name tests run in the locale ${locale}, which this machine lacks: "
                          "install locales and run localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 "
                          "(scripts/install-packages.sh does both); or ${wine_help}")
    endif()
  endforeach()
endif()

foreach(arch i686 x86_64)
  string(REPLACE "_" "-" package_arch ${arch})
  find_program(MINGW_${arch}_CXX ${arch}-w64-mingw32-g++)
  find_program(MINGW_${arch}_OBJDUMP ${arch}-w64-mingw32-objdump)
  if(NOT MINGW_${arch}_CXX OR NOT MINGW_${arch}_OBJDUMP)
    message(FATAL_ERROR "the Windows ${arch} build needs mingw-w64: install g++-mingw-w64-${package_arch}-win32 "
                        "(or configure with -DFILECIPHER_WINDOWS=OFF)")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
  filecipher_sub_build(windows-${arch} ${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake)

  if(NOT FILECIPHER_TESTS)
    continue()
  endif()
  filecipher_division_tests(windows_${arch} ${MINGW_${arch}_OBJDUMP} ${dir})
  set(dll ${dir}/library/blockcore.dll)
  set(exe ${dir}/utility/filecipher.exe)
  add_test(NAME windows_${arch}_headers
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/check_pe.sh ${MINGW_${arch}_OBJDUMP} ${dll} ${exe})
  if(NOT windows_tests)
    continue()
  endif()

  # How a Windows program of this architecture runs here, decided by trying:
  # 32-bit Wine directly where the kernel runs 32-bit code, through the
  # emulator where it does not.
  if(arch STREQUAL "i686")
    set(wine /usr/lib/wine/wine)
    set(wine_package wine32:i386)
    set(winearch win32)
  else()
    set(wine /usr/lib/wine/wine64)
    set(wine_package wine64)
    set(winearch win64)
  endif()
  if(NOT EXISTS ${wine} OR NOT WINESERVER)
    message(FATAL_ERROR "the Windows ${arch} tests need Wine: install wine ${wine_package}; or ${wine_help}")
  endif()
  execute_process(COMMAND ${wine} --version RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
  if(NOT failed)
    set(runner ${wine})
    set(form "directly")
  elseif(arch STREQUAL "i686")
    string(STRIP "${why}${failed}" direct_why)
    if(NOT QEMU_I386)
      message(FATAL_ERROR "32-bit Wine does not start here (${direct_why}) and there is no qemu-i386 "
                          "(8.1 or later) to run it through: ${wine_help}")
    endif()
    set(runner sh ${PROJECT_SOURCE_DIR}/tests/windows/emulated.sh ${QEMU_I386} ${wine})
    execute_process(COMMAND ${runner} --version RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
    if(failed)
      string(STRIP "${why}${failed}" why)
      message(FATAL_ERROR "32-bit Wine does not start here (${direct_why}), nor through ${QEMU_I386} "
                          "in a private namespace (${why}): ${wine_help}")
    endif()
    set(form "through ${QEMU_I386} in a private namespace (this kernel runs no 32-bit code)")
  else()
    string(STRIP "${why}${failed}" why)
    message(FATAL_ERROR "64-bit Wine does not start here (${why}): ${wine_help}")
  endif()
  message(STATUS "Windows ${arch} tests run under ${wine}, ${form}")
  # The runner as one command line for the Python tests, which split it as
  # a shell does: each word quoted, so that a tree whose path holds a blank
  # stays one word.
  set(runner_text "")
  foreach(word ${runner})
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND runner_text " '${word}'")
  endforeach()
  string(STRIP "${runner_text}" runner_text)

  set(env "WINEPREFIX=${FILECIPHER_WINE_PREFIX_ROOT}-${arch};WINEARCH=${winearch};WINEDEBUG=-all;WINESERVER=${WINESERVER}")
  set(wine_sh sh ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
  add_test(NAME windows_${arch}_wine_start COMMAND ${wine_sh} start ${runner})
  add_test(NAME windows_${arch}_wine_stop COMMAND ${wine_sh} stop)
  set_tests_properties(windows_${arch}_wine_start PROPERTIES FIXTURES_SETUP wine_${arch} ENVIRONMENT "${env}" TIMEOUT 600)
  set_tests_properties(windows_${arch}_wine_stop PROPERTIES FIXTURES_CLEANUP wine_${arch} ENVIRONMENT "${env}")

  add_test(NAME windows_${arch}_dll COMMAND ${wine_sh} run ${runner} ${dir}/tests/windows/dll_test.exe Z:${dll} Z:${VECTORS_DIR})
  # A program that crashes under Wine may still exit with 0: the end
  # marker and the count decide.
  set_tests_properties(windows_${arch}_dll PROPERTIES
    PASS_REGULAR_EXPRESSION " 0 failed[\r\n]+END" FAIL_REGULAR_EXPRESSION "FAIL")
  add_test(NAME windows_${arch}_cli_cases
    COMMAND ${wine_sh} run ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cli/run_cases.py ${exe}
      --runner ${runner_text} --crlf)
  add_test(NAME windows_${arch}_cli_run
    COMMAND ${wine_sh} run ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cli/test_run.py
      --program ${exe} --faults ${dir}/tests/windows/filecipher_faults.exe --vectors ${VECTORS_DIR}
      --tool ${dir}/tests/windows/file_tool.exe --runner ${runner_text} --crlf)
  set_tests_properties(windows_${arch}_dll windows_${arch}_cli_cases windows_${arch}_cli_run PROPERTIES
    FIXTURES_REQUIRED wine_${arch} ENVIRONMENT "${env}" RESOURCE_LOCK wine_${arch})
  foreach(entry ${name_locales})
    string(REGEX REPLACE "=.*" "" locale ${entry})
    string(REGEX REPLACE ".*=" "" codec ${entry})
    string(REGEX REPLACE "_.*|\\..*" "" short ${locale})
    string(TOLOWER ${short} short)
    add_test(NAME windows_${arch}_names_${short}
      COMMAND ${wine_sh} run ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cli/test_run.py
        --program ${exe} --faults ${dir}/tests/windows/filecipher_faults.exe --vectors ${VECTORS_DIR}
        --runner ${runner_text} --crlf --acp ${codec} NamesAsTyped)
    set_tests_properties(windows_${arch}_names_${short} PROPERTIES
      FIXTURES_REQUIRED wine_${arch} ENVIRONMENT "${env};LANG=${locale};LC_ALL=${locale}" RESOURCE_LOCK wine_${arch})
  endforeach()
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
