# qvt_suite(NAME LABEL TIMEOUT [LOCK resource...] [OPTIONS run_suite.sh options...] COMMAND ...)
#
# One suite as one ctest test, run from the source directory by
# tests/suites/run_suite.sh, which shows a suite that could not run here as
# skipped. The suite takes the programs of the build directory that holds the
# test ($QVTBOOT, $QVTIMAGE). LOCK names what the suite shares with others (a
# build directory, a system-wide name), so that ctest -j never runs two
# holders at once. The suites start first: they are the long ones.
set(QVT_SUITE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_suite.sh)
set(QVT_SUITE_SKIPPED_STATUS 77)
set(QVT_SUITE_COST 1000)

function(qvt_suite name)
  cmake_parse_arguments(S "" "LABEL;TIMEOUT" "LOCK;OPTIONS;COMMAND" ${ARGN})
  if(NOT S_LABEL OR NOT S_TIMEOUT OR NOT S_COMMAND)
    message(FATAL_ERROR "qvt_suite(${name}) needs LABEL, TIMEOUT and COMMAND")
  endif()
  add_test(NAME ${name}
    COMMAND bash ${QVT_SUITE_RUNNER} ${name} ${S_OPTIONS} -- ${S_COMMAND}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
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
