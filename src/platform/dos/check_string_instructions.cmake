# Fails when an object holds a string instruction (FILES: objects and
# archives, separated by '|').
string(REPLACE "|" ";" files "${FILES}")
list(LENGTH files count)
if(count LESS 3)
  message(FATAL_ERROR "no objects to check: ${FILES}")
endif()
foreach(file IN LISTS files)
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
