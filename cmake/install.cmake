# What `cmake --install` lays out, and the packages CPack makes of it.
# Plain lib/, not a multiarch directory: the layout is the same for every
# prefix, and blockcore.pc finds its prefix from where it lies.
set(CMAKE_INSTALL_LIBDIR lib)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS filecipher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS blockcore EXPORT blockcoreTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/blockcore.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(NOT WIN32)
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

set(CPACK_PACKAGE_NAME filecipher)
set(CPACK_PACKAGE_VENDOR "filecipher developers")
set(CPACK_PACKAGE_CONTACT "filecipher developers <filecipher@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GOST 28147-89 file encryption program and the blockcore library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
