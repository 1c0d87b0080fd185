# What `cmake --install` lays out, as the Debian packages install it: the
# library directory is GNUInstallDirs' choice (the multiarch directory under
# /usr on Debian, lib/ under other prefixes), and blockcore.pc finds its
# prefix from where it lies, so an installed tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS filecipher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS blockcore EXPORT blockcoreTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/blockcore.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(NOT WIN32)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_prefix ${CMAKE_INSTALL_PREFIX})
    set(pc_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
  else()
    file(RELATIVE_PATH pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
    set(pc_prefix "\${pcfiledir}/${pc_up}")
    set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/blockcore.pc.in ${CMAKE_BINARY_DIR}/blockcore.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/blockcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/filecipher.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/blockcore.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/blockcore)
install(EXPORT blockcoreTargets NAMESPACE blockcore:: DESTINATION ${config_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/blockcoreConfig.cmake.in
  ${CMAKE_BINARY_DIR}/blockcoreConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/blockcoreConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/blockcoreConfig.cmake ${CMAKE_BINARY_DIR}/blockcoreConfigVersion.cmake
  DESTINATION ${config_dir} COMPONENT development)
