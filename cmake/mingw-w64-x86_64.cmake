# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCPCDIGI_BUILD_TESTS=OFF
# The POSIX thread model is the one whose C++ runtime has std::thread and
# friends; with -static (CPCDIGI_STATIC) nothing of it is left to ship as a DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CPCDIGI_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CPCDIGI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CPCDIGI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CPCDIGI_MINGW_TRIPLET}-windres)

# Libraries and headers from the target's tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CPCDIGI_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no Windows build of libsndfile or libsoxr: this build reads raw
# sounds only.
set(CPCDIGI_DECODE OFF CACHE BOOL "Decode sound files with libsndfile and libsoxr")
