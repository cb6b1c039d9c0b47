# Read by CTest (TEST_INCLUDE_FILES) when TESSARY_TEST_BATCHES is on: makes the
# CTest tests of one test program. Starting a sanitizer-built program costs more
# than most of its tests, so the tests run in batches, one process per batch
# writing GoogleTest's XML report; every test is still a CTest test of its own,
# which reads its verdict from the report (cmake/test-check.sh). A test the
# report shows as failed fails with its output from the batch, even when it
# would pass alone; only a test the report lacks (its batch crashed, hung or
# leaked) runs again alone, with the batch's last output shown. The slow tests
# (SlowTests.txt) keep a process of their own and start first; the tests that
# need a property of their own (TestProperties.txt) keep a process of their own
# with it.
set(TESSARY_SLOW_TESTS_FILE ${CMAKE_CURRENT_LIST_DIR}/SlowTests.txt)
set(TESSARY_TEST_PROPERTIES_FILE ${CMAKE_CURRENT_LIST_DIR}/TestProperties.txt)
set(TESSARY_TEST_BATCH_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test-batch.sh)
set(TESSARY_TEST_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test-check.sh)
set(TESSARY_TEST_BATCH_SIZE 25)

# The tests of one program as CTest sees them. program: the test program;
# target: its name; workdir: where the tests run; timeout: seconds per test;
# out: the folder for the generated test list and the batches' reports.
function(tessary_test_batches program target workdir timeout out)
  set(list_file ${out}/${target}_batches_tests.cmake)
  if(NOT EXISTS ${program})
    add_test(${target}.NotBuilt ${CMAKE_COMMAND} -E echo "${program} was not built")
    set_tests_properties(${target}.NotBuilt PROPERTIES WILL_FAIL ON)
    return()
  endif()
  # The list is made again only when the program or the rules changed.
  set(fresh ON)
  foreach(input ${program} ${TESSARY_SLOW_TESTS_FILE} ${TESSARY_TEST_PROPERTIES_FILE} ${CMAKE_CURRENT_LIST_FILE})
    if(NOT EXISTS ${list_file} OR ${input} IS_NEWER_THAN ${list_file})
      set(fresh OFF)
    endif()
  endforeach()
  if(NOT fresh)
    tessary_test_batches_write(${program} ${target} ${workdir} ${timeout} ${out} ${list_file})
  endif()
  include(${list_file})
endfunction()

function(tessary_test_batches_write program target workdir timeout out list_file)
  execute_process(COMMAND ${program} --gtest_list_tests WORKING_DIRECTORY ${workdir} TIMEOUT 60
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(WRITE ${list_file}
         "add_test(${target}.ListingFailed ${CMAKE_COMMAND} -E false)\n")
    return()
  endif()
  file(STRINGS ${TESSARY_SLOW_TESTS_FILE} slow_patterns REGEX "^[^#]")
  file(STRINGS ${TESSARY_TEST_PROPERTIES_FILE} property_lines REGEX "^[^#]")
  # Names are kept whole in brackets; a listing line never holds a semicolon
  # that matters (parameter comments are dropped).
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(suite "")
  set(batch "")
  set(batch_count 0)
  set(checks "")
  foreach(line ${lines})
    if(line MATCHES "^Running main\\(\\)" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^  ")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      continue()
    endif()
    string(STRIP "${line}" test)
    string(REGEX REPLACE " +#.*" "" test "${test}")
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${suite}.${test}")
    set(slow OFF)
    foreach(pattern ${slow_patterns})
      if(name MATCHES "${pattern}")
        set(slow ON)
        break()
      endif()
    endforeach()
    # Properties of its own: "NAME VALUE" pairs; a label joins the slow label.
    set(own "")
    set(labels "")
    if(slow)
      set(labels "slow")
    endif()
    foreach(entry ${property_lines})
      string(REGEX REPLACE "^([^ ]+) +([^ ]+) +(.*)$" "\\1" property "${entry}")
      string(REGEX REPLACE "^([^ ]+) +([^ ]+) +(.*)$" "\\2" value "${entry}")
      string(REGEX REPLACE "^([^ ]+) +([^ ]+) +(.*)$" "\\3" pattern "${entry}")
      if(name MATCHES "${pattern}")
        if(property STREQUAL "LABELS")
          list(APPEND labels ${value})
        else()
          string(APPEND own " ${property} ${value}")
        endif()
      endif()
    endforeach()
    if(slow OR NOT own STREQUAL "" OR NOT labels STREQUAL "")
      set(properties "${own}")
      if(slow)
        string(APPEND properties " COST 1000")
      endif()
      if(NOT labels STREQUAL "")
        string(APPEND properties " LABELS \"${labels}\"")
      endif()
      string(APPEND script
             "add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${name}]==])\n"
             "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] "
             "SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\" TIMEOUT ${timeout}${properties})\n")
      continue()
    endif()
    list(APPEND batch "${name}")
    string(APPEND checks
           "add_test([==[${name}]==] sh [==[${TESSARY_TEST_CHECK_SCRIPT}]==] [==[@XML@]==] "
           "[==[${suite}]==] [==[${test}]==] [==[${program}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] "
           "SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\" TIMEOUT ${timeout} FIXTURES_REQUIRED @FIXTURE@)\n")
    list(LENGTH batch size)
    if(size EQUAL TESSARY_TEST_BATCH_SIZE)
      tessary_test_batch_close()
    endif()
  endforeach()
  tessary_test_batch_close()
  file(WRITE ${list_file} "${script}")
endfunction()

# Ends the batch being gathered (a macro: it updates the caller's variables).
macro(tessary_test_batch_close)
  list(LENGTH batch size)
  if(size GREATER 0)
    math(EXPR batch_count "${batch_count} + 1")
    set(batch_name "${target}.Batch${batch_count}")
    set(xml ${out}/${target}.batch${batch_count}.xml)
    list(JOIN batch ":" filter)
    # A batch holds up to 25 tests, each with its own time limit.
    math(EXPR batch_timeout "${timeout} * 4")
    string(APPEND script
           "add_test([==[${batch_name}]==] sh [==[${TESSARY_TEST_BATCH_SCRIPT}]==] [==[${xml}]==] "
           "[==[${program}]==] [==[${filter}]==])\n"
           "set_tests_properties([==[${batch_name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] "
           "TIMEOUT ${batch_timeout} COST 500 FIXTURES_SETUP [==[${batch_name}]==])\n")
    string(REPLACE "@XML@" "${xml}" checks "${checks}")
    string(REPLACE "@FIXTURE@" "[==[${batch_name}]==]" checks "${checks}")
    string(APPEND script "${checks}")
    set(checks "")
    set(batch "")
  endif()
endmacro()
