# Cross-building the Windows programs on Debian: the MinGW-w64 compilers with
# POSIX threads (std::thread needs them) and the static Qt prefix made by
# build-windows-toolchain. KORVEL_WINDOWS_PREFIX chooses another prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

if(NOT KORVEL_WINDOWS_PREFIX)
  set(KORVEL_WINDOWS_PREFIX "$ENV{KORVEL_WINDOWS_PREFIX}")
endif()
if(NOT KORVEL_WINDOWS_PREFIX)
  set(KORVEL_WINDOWS_PREFIX /opt/korvel-windows)
endif()
# try_compile projects see the toolchain file again, with no cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KORVEL_WINDOWS_PREFIX} /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${KORVEL_WINDOWS_PREFIX})

# One file per program, nothing beside it: the self-update replaces one .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The translation compiler runs on the build machine: Debian's own.
set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH "")
