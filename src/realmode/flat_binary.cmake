# qvt_flat_binary(TARGET OUTPUT file MAP file SCRIPT ld-script MAX_BYTES n [BSS_LIMIT n]
#                 [I8086_UNTIL symbol]
#                 CHECKED files... OBJECTS files... LIBRARIES files... DEPENDS targets...)
#
# Links a real-mode program (QVTBOOT.COM, qvtpxe.0) with ld into a flat
# binary, between the two checks every such program passes: no file of
# CHECKED (one object or archive each) holds a string instruction, which with
# 16-bit SI, DI and CX would wrap inside a segment (only the string routines,
# left out of CHECKED, may); and the binary stays below MAX_BYTES, its bss
# below BSS_LIMIT. OBJECTS come first in the binary, LIBRARIES are searched
# as one group. With I8086_UNTIL, the code from the entry _start up to that
# symbol must also hold only the 8086's instructions (a CPU check before it).
set(QVT_REAL_MODE_CHECKS ${CMAKE_CURRENT_LIST_DIR})  # the checks, and sections.ld

function(qvt_flat_binary target)
  cmake_parse_arguments(PARSE_ARGV 1 F "" "OUTPUT;MAP;SCRIPT;MAX_BYTES;BSS_LIMIT;I8086_UNTIL" "CHECKED;OBJECTS;LIBRARIES;DEPENDS")
  list(LENGTH F_CHECKED count)
  string(JOIN "|" checked ${F_CHECKED})
  set(bss_limit)
  if(DEFINED F_BSS_LIMIT)
    set(bss_limit -DBSS_LIMIT=${F_BSS_LIMIT})
  endif()
  set(i8086_check)
  if(DEFINED F_I8086_UNTIL)
    set(i8086_check COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCOM=${F_OUTPUT} -DMAP=${F_MAP}
        -DENTRY=_start -DEND=${F_I8086_UNTIL} -P ${QVT_REAL_MODE_CHECKS}/check_8086_start.cmake)
  endif()
  get_filename_component(name ${F_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${F_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DFILES=${checked}" -DCOUNT=${count}
            -P ${QVT_REAL_MODE_CHECKS}/check_string_instructions.cmake
    COMMAND ${CMAKE_LINKER} -m elf_i386 -nostdlib -L ${QVT_REAL_MODE_CHECKS} -T ${F_SCRIPT} -Map ${F_MAP} -o ${F_OUTPUT}
            ${F_OBJECTS} --start-group ${F_LIBRARIES} --end-group
    COMMAND ${CMAKE_COMMAND} -DCOM=${F_OUTPUT} -DMAP=${F_MAP} -DMAX_BYTES=${F_MAX_BYTES} ${bss_limit}
            -P ${QVT_REAL_MODE_CHECKS}/check_size.cmake
    ${i8086_check}
    DEPENDS ${F_DEPENDS} ${F_CHECKED} ${F_OBJECTS} ${F_LIBRARIES} ${F_SCRIPT}
            ${QVT_REAL_MODE_CHECKS}/check_string_instructions.cmake ${QVT_REAL_MODE_CHECKS}/check_size.cmake
            ${QVT_REAL_MODE_CHECKS}/check_8086_start.cmake ${QVT_REAL_MODE_CHECKS}/sections.ld
    COMMAND_EXPAND_LISTS
    VERBATIM
    COMMENT "Linking ${name}")
  add_custom_target(${target} ALL DEPENDS ${F_OUTPUT})
endfunction()
