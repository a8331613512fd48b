# The DOS build: QVTBOOT.COM for a 386 or later under DOS 3.3 or later.
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
#   cmake --build build-dos        -> build-dos/QVTBOOT.COM
#
# The host's g++ makes 16-bit real-mode code (-m16) that uses 32-bit
# registers; there is no C library: the platform brings its own headers and
# string routines, and ld links a flat binary at offset 100h.
set(CMAKE_SYSTEM_NAME DOS)
include(${CMAKE_CURRENT_LIST_DIR}/real_mode.cmake)
# A build type of its own, with no flags beyond the ones above.
set(CMAKE_BUILD_TYPE DOS CACHE STRING "The DOS build has flags of its own" FORCE)
set(CMAKE_CXX_FLAGS_DOS "")
set(CMAKE_ASM_FLAGS_DOS "")
