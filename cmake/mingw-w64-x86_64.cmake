# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RASTLIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RASTLIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RASTLIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RASTLIN_MINGW}-windres)
set(CMAKE_STRIP ${RASTLIN_MINGW}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${RASTLIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the programs need no DLL that Windows does not ship (no libstdc++,
# libgcc or winpthread beside them).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests built for Windows run through Wine.
find_program(RASTLIN_WINE wine)
if(RASTLIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RASTLIN_WINE})
endif()
