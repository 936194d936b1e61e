# Run after a test program is built (cmake -P): lists its tests and writes a
# CTest file with one entry per group of at most PER_PROCESS tests of one
# suite, each group run by one process (--gtest_filter naming its tests).
# Starting a sanitizer test program, its leak check and a display test's X
# server cost about a second of CPU each: grouping pays them once a group.
# A group keeps the suite's name ("Suite", or "Suite:2" for its second group
# when the suite has more); a failing test's own name is in the group's
# output ("[  FAILED  ] Suite.Test").
#
# Input: TEST_EXECUTABLE, TEST_EXECUTOR (list, may be empty), TEST_WORKING_DIR,
# TEST_TIMEOUT (per test), TEST_LABELS (comma-separated), PER_PROCESS, DISCOVERY_TIMEOUT,
# CTEST_FILE.

cmake_minimum_required(VERSION 3.20)

# Listing runs no test, so it needs no executor: a display test's program lists
# its tests without the X server the executor would start for it (a couple of
# CPU seconds each). Should a program need its executor even to list, it gets it.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 AND TEST_EXECUTOR)
  execute_process(
    COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}\n${errors}")
endif()

# gtest_main's greeting, "Suite." lines, then "  Test" lines; a "# TypeParam = ..." or
# "# GetParam() = ..." comment may follow either.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
  if(line STREQUAL "" OR line MATCHES "^Running main\\(\\) from ")
    continue()
  endif()
  if(line MATCHES "^[ ]+(.+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "Unexpected test listing line of ${TEST_EXECUTABLE}: '${line}'")
    endif()
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND tests_${key} "${suite}${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  else()
    message(FATAL_ERROR "Unexpected test listing line of ${TEST_EXECUTABLE}: '${line}'")
  endif()
endforeach()

set(executor "")
foreach(part IN LISTS TEST_EXECUTOR)
  string(APPEND executor " [==[${part}]==]")
endforeach()
# One value holding the list: set_tests_properties takes property-value pairs.
set(labels "")
if(TEST_LABELS)
  string(REPLACE "," ";" TEST_LABELS "${TEST_LABELS}")
  set(labels " [==[${TEST_LABELS}]==]")
endif()

set(content "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(tests ${tests_${key}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  string(REGEX REPLACE "\\.$" "" suite_name "${suite}")
  math(EXPR groups "(${count} + ${PER_PROCESS} - 1) / ${PER_PROCESS}")
  math(EXPR last_group "${groups} - 1")
  foreach(g RANGE ${last_group})
    math(EXPR first "${g} * ${PER_PROCESS}")
    math(EXPR left "${count} - ${first}")
    if(left GREATER PER_PROCESS)
      set(left ${PER_PROCESS})
    endif()
    list(SUBLIST tests ${first} ${left} members)
    list(JOIN members ":" filter)
    if(groups EQUAL 1)
      set(name "${suite_name}")
    else()
      math(EXPR number "${g} + 1")
      set(name "${suite_name}:${number}")
    endif()
    # Each test keeps its whole time limit.
    math(EXPR timeout "${TEST_TIMEOUT} * ${left}")
    # A skipped test marks its entry skipped only when it is alone: CTest would
    # otherwise report a group skipped although its other tests ran, or failed.
    set(skip "")
    if(left EQUAL 1)
      set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    # Without timings of an earlier run CTest starts the costliest first:
    # the display tests' groups take longest, so they must not start last.
    set(cost ${left})
    if("gui" IN_LIST TEST_LABELS)
      math(EXPR cost "${left} * 10")
    endif()
    string(APPEND content
      "add_test([==[${name}]==]${executor} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] TIMEOUT ${timeout} COST ${cost}${skip} LABELS${labels})\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
