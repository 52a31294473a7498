# Shared helpers for the project's modules.
include(GoogleTest)

# The libraries, under the same target names on both platforms. Linux takes Debian's packages through
# pkg-config; the Windows build takes the header-only ones from the Debian headers and the static
# libraries that scripts/windows-deps cross-built from Debian's sources into the sysroot the toolchain
# file names.
if(WIN32)
  # The whole of /usr/include cannot be on the cross compiler's path, so each header-only library's folder
  # is linked into a folder of its own.
  set(PANEL_SHIM_INCLUDE ${CMAKE_BINARY_DIR}/shim-include)
  file(MAKE_DIRECTORY ${PANEL_SHIM_INCLUDE})
  foreach(dir nlohmann fmt spdlog)
    if(NOT EXISTS ${PANEL_SHIM_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${PANEL_SHIM_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${PANEL_SHIM_INCLUDE})
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${PANEL_SHIM_INCLUDE})
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
  # Debian's spdlog headers name the external fmt (its tweakme.h), so both are header-only here. Log file
  # names are wide: a narrow name goes through the ANSI code page, which cannot spell every user's folder.
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${PANEL_SHIM_INCLUDE})
  target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL SPDLOG_WCHAR_FILENAMES)
  target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)

  # panel_windows_library(<target> <header> <library file> [DEFINES <d...>] [LIBS <system libraries...>])
  function(panel_windows_library target header library)
    cmake_parse_arguments(L "" "" "DEFINES;LIBS" ${ARGN})
    string(MAKE_C_IDENTIFIER "PANEL_${target}" id)
    find_path(${id}_INCLUDE ${header})
    find_library(${id}_LIBRARY NAMES ${library} NAMES_PER_DIR)
    if(NOT ${id}_INCLUDE OR NOT ${id}_LIBRARY)
      message(FATAL_ERROR "${target} (${header}, ${library}) is not in ${PANEL_WINDOWS_SYSROOT}: "
        "run scripts/windows-deps, which builds the Windows libraries there")
    endif()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${${id}_INCLUDE})
    target_link_libraries(${target} INTERFACE ${${id}_LIBRARY} ${L_LIBS})
    target_compile_definitions(${target} INTERFACE ${L_DEFINES})
  endfunction()
  # zlib's static archive by name: the import library of its DLL sits beside it.
  panel_windows_library(PANEL::ZLIB zlib.h libz.a)
  panel_windows_library(PkgConfig::SODIUM sodium.h libsodium.a DEFINES SODIUM_STATIC)
  panel_windows_library(PkgConfig::ZIP zip.h libzip.a LIBS PANEL::ZLIB ${PANEL_PANEL__ZLIB_LIBRARY} bcrypt advapi32)
  panel_windows_library(PkgConfig::SPNG spng.h libspng_static.a DEFINES SPNG_STATIC
    LIBS PANEL::ZLIB ${PANEL_PANEL__ZLIB_LIBRARY})
  # Windows' own TLS (schannel), which checks certificates against the system's store.
  panel_windows_library(PkgConfig::CURL curl/curl.h libcurl.a DEFINES CURL_STATICLIB
    LIBS ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)
  # For the tests' loopback HTTPS servers only.
  panel_windows_library(OpenSSL::Crypto openssl/evp.h libcrypto.a LIBS ws2_32 crypt32 user32 advapi32 bcrypt)
  # libcrypto named again after libssl: the static linker resolves in order.
  panel_windows_library(OpenSSL::SSL openssl/ssl.h libssl.a LIBS OpenSSL::Crypto ${PANEL_OpenSSL__Crypto_LIBRARY}
    ws2_32 crypt32 user32 advapi32 bcrypt)
  # cpp-httplib as its source package ships it: the whole library in one header (Debian's own package
  # splits it and ships only a Linux build of the other half).
  find_path(PANEL_HTTPLIB_INCLUDE httplib.h)
  if(NOT PANEL_HTTPLIB_INCLUDE)
    message(FATAL_ERROR "httplib.h is not in ${PANEL_WINDOWS_SYSROOT}: run scripts/windows-deps")
  endif()
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
  target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${PANEL_HTTPLIB_INCLUDE})
  target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL ws2_32 crypt32)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
  pkg_check_modules(ZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
  # The download tests run real HTTP and HTTPS servers on loopback, with certificates made by the test.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  find_package(OpenSSL REQUIRED)
endif()

# panel_embed(<target> <header-name> <namespace> <symbol> <file> [<symbol> <file>...])
# Compiles files into <target>: the generated header <header-name> declares, in <namespace>, one function
# per symbol answering the file's bytes as a std::string_view. The bytes are taken in by the assembler,
# so the files may be large and are read only when they change.
function(panel_embed target header namespace)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embed-${target})
  file(MAKE_DIRECTORY ${dir})
  set(decls "")
  set(defs "")
  set(deps "")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} sym)
    list(GET args ${j} file)
    get_filename_component(file ${file} ABSOLUTE)
    string(MAKE_C_IDENTIFIER "panel_embed_${namespace}_${sym}" asm)
    string(APPEND decls "std::string_view ${sym}();\n")
    # Windows' object format knows no section stack: there the bytes go to its read-only section and the
    # assembler returns to the code section, where the compiler left it at the top of the file.
    if(WIN32)
      set(open_section ".section .rdata,\\\"dr\\\"")
      set(close_section ".text")
    else()
      set(open_section ".section .rodata")
      set(close_section ".previous")
    endif()
    string(APPEND defs "__asm__(\"${open_section}\\n.balign 16\\n${asm}:\\n.incbin \\\"${file}\\\"\\n${asm}_end:\\n.byte 0\\n${close_section}\");\n")
    string(APPEND defs "extern \"C\" char const ${asm}[];\nextern \"C\" char const ${asm}_end[];\n")
    string(APPEND defs "std::string_view ${sym}() { return std::string_view(${asm}, static_cast<std::size_t>(${asm}_end - ${asm})); }\n")
    list(APPEND deps ${file})
  endforeach()
  string(REPLACE "::" "_" ns_id ${namespace})
  file(WRITE ${dir}/${header}.tmp "#pragma once\n#include <string_view>\nnamespace ${namespace} {\n${decls}}\n")
  file(WRITE ${dir}/${ns_id}_embed.cpp.tmp "#include \"${header}\"\n#include <cstddef>\nnamespace ${namespace} {\n${defs}}\n")
  file(COPY_FILE ${dir}/${header}.tmp ${dir}/${header} ONLY_IF_DIFFERENT)
  file(COPY_FILE ${dir}/${ns_id}_embed.cpp.tmp ${dir}/${ns_id}_embed.cpp ONLY_IF_DIFFERENT)
  set_source_files_properties(${dir}/${ns_id}_embed.cpp PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${target} PRIVATE ${dir}/${ns_id}_embed.cpp)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# panel_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [GAME_PROCESS <filter>]
#            [LEFT_OUT <filter>])
# One GoogleTest binary; its tests are listed when ctest runs, so that the Windows binaries are listed
# by the same Wine server that runs them. The tests the GoogleTest filter GAME_PROCESS names start a
# program that the app takes for the running game, or need the game not to run; the game test looks at
# every process of the session, so those tests hold the lock "game_process" and never overlap. The tests
# LEFT_OUT names are built but not run (the caller says why).
# Under Wine each program a test starts costs seconds on a loaded machine: the crash tests start some thirty.
if(WIN32)
  set(PANEL_TEST_TIMEOUT 900)
else()
  set(PANEL_TEST_TIMEOUT 300)
endif()
function(panel_test name)
  cmake_parse_arguments(T "" "GAME_PROCESS;LEFT_OUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} panel_test_support)
  if(T_LEFT_OUT)
    set(left_out ":${T_LEFT_OUT}")
    set(also_left_out "-${T_LEFT_OUT}")
  endif()
  if(T_GAME_PROCESS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${T_GAME_PROCESS}${left_out}"
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${PANEL_TEST_TIMEOUT})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${T_GAME_PROCESS}${also_left_out}"
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${PANEL_TEST_TIMEOUT} RESOURCE_LOCK game_process)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "*${also_left_out}"
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${PANEL_TEST_TIMEOUT})
  endif()
endfunction()
