# Cross-building vninstall.exe for 64-bit Windows on Debian with the posix
# flavour of mingw-w64 (g++-mingw-w64-x86-64-posix): its threads let
# GoogleTest build, so the unit tests can be cross-built and run under wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vn_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vn_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vn_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${vn_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${vn_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything static: the program is one file that runs without the
# compiler's DLLs (libstdc++, libgcc, winpthread) beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests run the Windows programs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
