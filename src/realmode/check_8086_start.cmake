# Fails when the code that runs before the CPU check holds an instruction the
# 8086 lacks: the bytes of COM from its first one, the entry ENTRY of the map,
# up to the map's symbol END. An 8086 would run such bytes as something else
# (0Fh is POP CS, 60h-6Fh are short jumps) and an 80186 or 80286 traps on the
# 386's, so the program could not say that it needs a 386.
#   cmake -DOBJDUMP=objdump -DCOM=QVTBOOT.COM -DMAP=QVTBOOT.map -DENTRY=_start -DEND=startup_386
#         -P check_8086_start.cmake
get_filename_component(name ${COM} NAME)

function(symbol_address symbol result)
  file(STRINGS ${MAP} lines REGEX "^ +0x[0-9a-fA-F]+ +${symbol}$")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${MAP} holds ${count} addresses of ${symbol}, not one")
  endif()
  string(REGEX MATCH "0x[0-9a-fA-F]+" address "${lines}")
  math(EXPR value "${address}")
  set(${result} ${value} PARENT_SCOPE)
endfunction()

symbol_address(${ENTRY} entry)
symbol_address(${END} end)
if(NOT end GREATER entry)
  message(FATAL_ERROR "${END} does not follow ${ENTRY} in ${MAP}")
endif()
math(EXPR entry_hex "${entry}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR end_hex "${end}" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND ${OBJDUMP} -D -b binary -mi8086 --adjust-vma=${entry_hex} --stop-address=${end_hex} ${COM}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${COM}")
endif()

# One line per instruction ("addr:<TAB>bytes<TAB>text"); the bytes of a long
# one go on in lines without text. The opcode is the first byte after the
# 8086's own prefixes (segment, LOCK, REP).
string(REGEX MATCHALL "[^\n]*\n" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *[0-9a-f]+:\t([0-9a-f ]+)\t")
    continue()
  endif()
  string(REGEX REPLACE "^((26|2e|36|3e|f0|f2|f3) )+" "" opcode "${CMAKE_MATCH_1}")
  if(opcode MATCHES "^(0f|6[0-9a-f]|c0|c1|c8|c9) " OR line MATCHES "\\(bad\\)")
    string(REGEX REPLACE "[ \t\n]+$" "" line "${line}")  # kept indented: shown as it is
    list(APPEND found "${line}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "${name}: instructions the 8086 lacks before its CPU check (${END}):\n${text}")
endif()
