# Fails when QVTBOOT.COM reaches MAX_BYTES, or when the bss runs past the
# 64 KiB segment (the stack and the environment still go above it).
file(SIZE ${COM} bytes)
if(NOT bytes LESS MAX_BYTES)
  message(FATAL_ERROR "QVTBOOT.COM is ${bytes} bytes, not below ${MAX_BYTES}")
endif()
file(STRINGS ${MAP} bss_line REGEX "__bss_end = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" bss_end "${bss_line}")
math(EXPR bss_end_value "${bss_end}")
if(bss_end_value GREATER 57344)
  message(FATAL_ERROR "the bss ends at ${bss_end}: no room for the stack in the segment")
endif()
message(STATUS "QVTBOOT.COM: ${bytes} bytes, bss up to ${bss_end}")
