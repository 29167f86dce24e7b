# Cross-builds 64-bit Windows programs with Debian's MinGW-w64 GCC.
# The -posix compilers are named on purpose: the -win32 ones have no std::thread, and installing
# them can switch the unsuffixed names over to them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_ASM_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# Libraries and headers come from the MinGW sysroot or from this build, never from the host's
# /usr: a host package's CMake files would add -isystem /usr/include to the cross build.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C and C++ runtimes and winpthreads linked in, no MinGW DLLs to ship.
# GCC 12's libstdc++ for MinGW defines std::type_info::operator== twice when C++23 makes it
# inline: in the header and in libstdc++.a (GCC bug 110572). Unoptimised code keeps the header's
# copy, so linking statically sees both; they are the same function, and the linker keeps one.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
