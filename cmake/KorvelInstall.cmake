include(CMakePackageConfigHelpers)

install(TARGETS korvel EXPORT KorvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/korvel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)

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
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)

configure_file(cmake/korvel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/korvel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
