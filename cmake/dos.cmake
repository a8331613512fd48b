# The DOS build: QVTBOOT.COM for a 386 or later under DOS 3.3 or later.
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
#   cmake --build build-dos        -> build-dos/QVTBOOT.COM
#
# The host's g++ makes 16-bit real-mode code (-m16) that uses 32-bit
# registers; there is no C library: the platform brings its own headers and
# string routines, and ld links a flat binary at offset 100h.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(QVT_PLATFORM dos CACHE STRING "The platform the program is built for" FORCE)
set(CMAKE_BUILD_TYPE DOS CACHE STRING "The DOS build has flags of its own" FORCE)

# -fno-builtin and the libcall strategy: every copy and fill goes through
# the string routines, never an inline string instruction with 16-bit
# address registers. --fatal-warnings: gas only warns when an address does
# not fit 16 bits.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-pic -fno-stack-protector -fno-delete-null-pointer-checks -fno-builtin -mstringop-strategy=libcall \
-nostdinc -Wa,--fatal-warnings")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386 -nostdinc -Wa,--fatal-warnings")
set(CMAKE_CXX_FLAGS_DOS "")
set(CMAKE_ASM_FLAGS_DOS "")
