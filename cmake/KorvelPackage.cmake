# Debian packages from `cpack -G DEB` in a shared build configured for /usr:
#   libkorvel<soversion>  the shared library (component "library")
#   libkorvel-dev         headers, the .so link, CMake and pkg-config files ("dev")
#   korvel                the korvel tool and its manual page ("tool")
# Their library dependencies (libc6, libssl3, libstdc++6, ...) come from
# dpkg-shlibdeps; the library package registers its shlibs and runs ldconfig.
# Each description follows the project description as the common summary line.
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "The Korvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL library dev tool)
else()
  # A static build has no run-time library: the tool carries it.
  set(CPACK_COMPONENTS_ALL dev tool)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Korvel developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool's libkorvel is found in the build tree (its package dependency is the
# component dependency below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for the package that holds the shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkorvel${KORVEL_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "Korvel sends, retrieves and manages mail from C++ programs: Smtp, Pop3 and Imap4 components, ISO-2022-JP and RFC 2047 on the wire, UTF-8 in the program.
 This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkorvel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libssl-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "This package holds what programs are built with: the headers, the CMake package (find_package(Korvel)) and the pkg-config file.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME korvel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION mail)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "This package holds the korvel command, which sends, reads and manages mail over SMTP, POP3 and IMAP from the shell, and its manual page.")

if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENT_DEV_DEPENDS library)
  set(CPACK_COMPONENT_TOOL_DEPENDS library)
endif()

include(CPack)
