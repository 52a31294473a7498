# Cross-compiles the Windows layer with Debian's mingw-w64 (posix threads, static); ctest runs its
# binaries under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The libraries scripts/windows-deps cross-builds from Debian's sources live in a cache outside the tree.
if(DEFINED ENV{PANEL_WINDOWS_DEPS})
  set(PANEL_WINDOWS_SYSROOT "$ENV{PANEL_WINDOWS_DEPS}/sysroot")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(PANEL_WINDOWS_SYSROOT "$ENV{XDG_CACHE_HOME}/panel-windows-deps/sysroot")
else()
  set(PANEL_WINDOWS_SYSROOT "$ENV{HOME}/.cache/panel-windows-deps/sysroot")
endif()
set(CMAKE_FIND_ROOT_PATH ${PANEL_WINDOWS_SYSROOT} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the .pc files of the sysroot (Brotli's among them) and of Debian's mingw-w64 packages,
# never the build machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${PANEL_WINDOWS_SYSROOT}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# g++ 12 cannot link C++23 code that compares type_info at -O0 against the static runtime.
set(CMAKE_C_FLAGS_DEBUG_INIT "-g -Og")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-g -Og")
