# The network boot program: qvtpxe.0, a PXE boot program for a 386 or later.
#   cmake -S . -B build-pxe -DCMAKE_TOOLCHAIN_FILE=cmake/netboot.cmake
#   cmake --build build-pxe        -> build-pxe/qvtpxe.0
#
# Built as the DOS build is (cmake/real_mode.cmake), for a bare PC with no
# system (Generic), linked by ld into a flat binary that the network ROM
# loads at 0000:7C00.
set(CMAKE_SYSTEM_NAME Generic)
include(${CMAKE_CURRENT_LIST_DIR}/real_mode.cmake)
# min-pagesize=0: the BIOS data area lies in the first page, which g++ 12
# takes for a null pointer's neighbourhood otherwise.
string(APPEND CMAKE_CXX_FLAGS_INIT " --param=min-pagesize=0")
# A build type of its own, with no flags beyond the ones above.
set(CMAKE_BUILD_TYPE Netboot CACHE STRING "The boot program has flags of its own" FORCE)
set(CMAKE_CXX_FLAGS_NETBOOT "")
set(CMAKE_ASM_FLAGS_NETBOOT "")
