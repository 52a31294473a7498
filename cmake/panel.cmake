# Shared helpers for the project's modules.
include(GoogleTest)

# Header-only libraries that the Windows build takes from the Debian headers. The whole of /usr/include
# cannot be on the cross compiler's path, so each library's folder is linked into a folder of its own.
if(WIN32)
  set(PANEL_SHIM_INCLUDE ${CMAKE_BINARY_DIR}/shim-include)
  file(MAKE_DIRECTORY ${PANEL_SHIM_INCLUDE})
  foreach(dir nlohmann fmt)
    if(NOT EXISTS ${PANEL_SHIM_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${PANEL_SHIM_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${PANEL_SHIM_INCLUDE})
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${PANEL_SHIM_INCLUDE})
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt REQUIRED)
endif()

# panel_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest binary; its tests are listed when ctest runs, so that the Windows binaries are listed
# by the same Wine server that runs them.
function(panel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} panel_test_support)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()
