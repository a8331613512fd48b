# Fails when an object holds a string instruction.
#   cmake -DOBJDUMP=objdump -DFILES="a.o|b.a" -DCOUNT=2 -P check_string_instructions.cmake
# FILES are objects and archives separated by '|', COUNT how many they are:
# a list that reached the script cut short checks nothing.
string(REPLACE "|" ";" files "${FILES}")
list(LENGTH files count)
if(NOT count EQUAL COUNT)
  message(FATAL_ERROR "${count} files to check, not ${COUNT}: ${FILES}")
endif()
foreach(file IN LISTS files)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no such object: ${file}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -d -Mdata16,addr16 -mi386 ${file}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]*\t(rep[a-z]*|movs[bwl]?|stos[bwl]?|cmps[bwl]?|scas[bwl]?|lods[bwl]?|ins[bwl]|outs[bwl]) [^\n]*|[^\n]*\t(rep[a-z]*|movs[bwl]|stos[bwl]|cmps[bwl]|scas[bwl]|lods[bwl])\n"
         found "${listing}\n")
  if(found)
    list(JOIN found "\n" lines)
    message(FATAL_ERROR "string instructions outside the string routines, in ${file}:\n${lines}")
  endif()
endforeach()
