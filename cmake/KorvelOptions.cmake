# Compiler settings shared by every target of the project.
add_library(korvel_build_flags INTERFACE)
target_compile_options(korvel_build_flags INTERFACE -Wall -Wextra -Wpedantic)
if(KORVEL_WERROR)
  target_compile_options(korvel_build_flags INTERFACE -Werror)
endif()
target_include_directories(korvel_build_flags INTERFACE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include ${PROJECT_SOURCE_DIR}/src)

if(KORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Tests that cannot run under the sanitizers' runtime skip themselves.
  add_compile_definitions(KORVEL_SANITIZED=1)
endif()
if(KORVEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# korvel_subsystem(NAME [DEPS ...]) makes the object library korvel_NAME from
# every .cpp file in the calling folder.
function(korvel_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A subsystem that has no code yet still gives an (empty) object library.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/korvel_${name}_empty.cpp)
    file(WRITE ${stub} "")
    set(sources ${stub})
  endif()
  add_library(korvel_${name} OBJECT ${sources})
  target_link_libraries(korvel_${name} PUBLIC korvel_build_flags ${ARG_DEPS})
endfunction()
