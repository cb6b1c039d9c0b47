# Read by CTest after a test program's tests are discovered: gives the tests
# named in SlowTests.txt a high cost and the label "slow", so that CTest starts
# them first and a run on two cores never ends waiting for one of them.
set(TESSARY_SLOW_TESTS_FILE ${CMAKE_CURRENT_LIST_DIR}/SlowTests.txt)
function(tessary_test_costs tests)
  file(STRINGS ${TESSARY_SLOW_TESTS_FILE} patterns REGEX "^[^#]")
  foreach(test ${tests})
    foreach(pattern ${patterns})
      if(test MATCHES "${pattern}")
        set_tests_properties(${test} PROPERTIES COST 1000 LABELS slow)
        break()
      endif()
    endforeach()
  endforeach()
endfunction()
