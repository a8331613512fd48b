# Fails when a flat binary (QVTBOOT.COM, qvtpxe.0) reaches MAX_BYTES, or when its bss, by the linker
# map's __bss_end, runs past BSS_LIMIT (default E000h: the stack and the
# environment of a .COM still go above it in its 64 KiB segment).
#   cmake -DCOM=QVTBOOT.COM -DMAP=QVTBOOT.map -DMAX_BYTES=16384 [-DBSS_LIMIT=57344] -P check_size.cmake
if(NOT DEFINED BSS_LIMIT)
  set(BSS_LIMIT 57344)
endif()
get_filename_component(name ${COM} NAME)
file(SIZE ${COM} bytes)
if(NOT bytes LESS MAX_BYTES)
  message(FATAL_ERROR "${name} is ${bytes} bytes, not below ${MAX_BYTES}")
endif()
file(STRINGS ${MAP} bss_line REGEX "__bss_end = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" bss_end "${bss_line}")
math(EXPR bss_end_value "${bss_end}")
if(bss_end_value GREATER BSS_LIMIT)
  message(FATAL_ERROR "the bss ends at ${bss_end}: no room for the stack in the segment")
endif()
message(STATUS "${name}: ${bytes} bytes, bss up to ${bss_end}")
