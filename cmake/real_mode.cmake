# What every 16-bit real-mode program of this tree is built with: the host's
# g++ -m16 (real-mode code that uses 32-bit registers, so a 386 or later),
# no C library, the freestanding headers of src/realmode/include.
# Included by the toolchain files cmake/dos.cmake and cmake/netboot.cmake,
# which name the system.
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -fno-builtin and the libcall strategy: every copy and fill goes through
# the string routines, never an inline string instruction with 16-bit
# address registers. --fatal-warnings: gas only warns when an address does
# not fit 16 bits.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -Os -ffreestanding -fno-asynchronous-unwind-tables \
-fno-pic -fno-stack-protector -fno-delete-null-pointer-checks -fno-builtin -mstringop-strategy=libcall \
-nostdinc -Wa,--fatal-warnings")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386 -nostdinc -Wa,--fatal-warnings")
