# What is installed, in three components (the three Debian packages of
# cmake/KorvelPackage.cmake): "library" the shared library, "dev" what a program
# is built with (headers, static library or the .so link, CMake and pkg-config
# files), "tool" the korvel program and its manual page.
include(CMakePackageConfigHelpers)

install(TARGETS korvel EXPORT KorvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/korvel ${PROJECT_BINARY_DIR}/include/korvel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel
  COMPONENT dev)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel COMPONENT library)

configure_file(docs/korvel.1.in ${PROJECT_BINARY_DIR}/korvel.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

configure_package_config_file(cmake/KorvelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KorvelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)
# As with the soname: before 1.0 only the same minor release is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(korvel_compatibility SameMinorVersion)
else()
  set(korvel_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorvelConfigVersion.cmake
  COMPATIBILITY ${korvel_compatibility})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KorvelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KorvelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own folder, which is as many
# levels below the prefix as the library folder has components, plus "pkgconfig"
# (lib/pkgconfig, lib/x86_64-linux-gnu/pkgconfig); absolute folders stay absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KORVEL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  string(REGEX REPLACE "[^/]+" ".." korvel_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(KORVEL_PC_PREFIX "\${pcfiledir}/${korvel_pc_up}")
  set(KORVEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORVEL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(KORVEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A static libkorvel needs libssl and libcrypto on the program's link line, so that
# the plain `pkg-config --libs korvel` links; a shared one links them itself.
if(BUILD_SHARED_LIBS)
  set(KORVEL_PC_REQUIRES Requires.private)
else()
  set(KORVEL_PC_REQUIRES Requires)
endif()
configure_file(cmake/korvel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/korvel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
