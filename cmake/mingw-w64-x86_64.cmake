# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64), linked
# statically so that zevrin.exe needs no DLL beside it. Tests run under wine when it is there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZEVRIN_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ZEVRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEVRIN_WINE})
endif()
