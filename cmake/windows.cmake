# The Windows build: qvtboot.exe and qvtimage.exe, native console programs
# for 64-bit Windows, cross-built with Debian's mingw-w64.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows.cmake
#   cmake --build build-windows    -> build-windows/qvtboot.exe, qvtimage.exe
#   cpack --config build-windows/CPackConfig.cmake -> the ZIP
#
# Static, so that the programs import nothing beyond KERNEL32 and msvcrt;
# no link timestamp, so that two builds of the same sources give the same
# bytes. scripts/test_windows.sh runs the programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "The Windows build is a release build" FORCE)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp")
