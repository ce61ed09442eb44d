# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The posix flavour of the compiler, for std::thread; everything linked
# statically, so the programs need nothing but the DLLs every Windows has
# (kernel32, user32, winmm, msvcrt). Programs the build runs (the table
# generators) and the tests run under Wine through wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(qelv4_mingw x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${qelv4_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${qelv4_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${qelv4_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qelv4_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# M_PI and the other constants of math.h, which strict C++ hides.
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine_run.sh")
