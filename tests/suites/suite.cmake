# qvt_suite(NAME LABEL TIMEOUT [LOCK resource...] [OPTIONS run_suite.sh options...] COMMAND ...)
#
# One suite as one ctest test, run by tests/suites/run_suite.sh, which shows
# a suite that could not run here as skipped. The suite takes the programs
# of the build directory that holds the test ($QVTBOOT, $QVTIMAGE). LOCK names
# what the suite shares with others (a build directory, a system-wide name),
# so that ctest -j never runs two holders at once. The suites start first:
# they are the long ones.
#
# A suite runs in ${CMAKE_BINARY_DIR}/suites, a view of the source tree: a
# link to each entry of the source's top directory, its build directories
# aside. The suites' scripts make their builds (build-dos/, build-pxe/,
# build-asan/ ...) beside the sources they see, as they do for a user who runs
# one by hand in a checkout; through the view those land in this build
# directory, never in the source tree. The sources seen there are the
# checkout's own files: a test that changes a copy of them copies the files
# (cp -L), never the links.
set(QVT_SUITE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_suite.sh)
set(QVT_SUITE_TREE ${CMAKE_BINARY_DIR}/suites)
file(GLOB QVT_SOURCE_ENTRIES LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/* ${CMAKE_SOURCE_DIR}/.*)
file(MAKE_DIRECTORY ${QVT_SUITE_TREE})
foreach(entry ${QVT_SOURCE_ENTRIES})
  string(FIND "${CMAKE_BINARY_DIR}/" "${CMAKE_SOURCE_DIR}/${entry}/" holds_this_build)
  if(entry MATCHES "^build" OR holds_this_build EQUAL 0)
    continue()
  endif()
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${entry} ${QVT_SUITE_TREE}/${entry} SYMBOLIC)
endforeach()
set(QVT_SUITE_SKIPPED_STATUS 77)
set(QVT_SUITE_COST 1000)

function(qvt_suite name)
  cmake_parse_arguments(S "" "LABEL;TIMEOUT" "LOCK;OPTIONS;COMMAND" ${ARGN})
  if(NOT S_LABEL OR NOT S_TIMEOUT OR NOT S_COMMAND)
    message(FATAL_ERROR "qvt_suite(${name}) needs LABEL, TIMEOUT and COMMAND")
  endif()
  add_test(NAME ${name}
    COMMAND bash ${QVT_SUITE_RUNNER} ${name} ${S_OPTIONS} -- ${S_COMMAND}
    WORKING_DIRECTORY ${QVT_SUITE_TREE})
  set_tests_properties(${name} PROPERTIES
    LABELS ${S_LABEL}
    TIMEOUT ${S_TIMEOUT}
    COST ${QVT_SUITE_COST}
    SKIP_RETURN_CODE ${QVT_SUITE_SKIPPED_STATUS}
    ENVIRONMENT "QVTBOOT=$<TARGET_FILE:qvtboot>;QVTIMAGE=$<TARGET_FILE:qvtimage>")
  if(S_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${S_LOCK}")
  endif()
endfunction()
