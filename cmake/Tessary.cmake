# Build helpers shared by every folder.

# Adds every immediate subfolder that has its own CMakeLists.txt, in name order,
# so that new folders join the build without editing their parent. A folder the
# parent already added ahead of the others (one whose library the others build
# into) is not added twice.
function(tessary_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  get_property(already_added DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    if(${CMAKE_CURRENT_SOURCE_DIR}/${child} IN_LIST already_added)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child STREQUAL "build" AND NOT child MATCHES "^build-")
      if(child STREQUAL "tests" AND NOT TESSARY_TESTS)
        continue()
      endif()
      if(child STREQUAL "bench" AND NOT TESSARY_BENCH)
        continue()
      endif()
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tessary_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest binary; every test in it becomes a CTest test. Tests find the
# project root through TESSARY_SOURCE_DIR (the corpus lies beside it) and get a
# device folder of their own from the tessary_testing library.
function(tessary_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSARY_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tessary_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TESSARY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             TESSARY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                       PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# tessary_bench(NAME SOURCES a.cpp LIBS lib1): a Google Benchmark program.
# Benchmarks are built with the tree but never run by the test suite.
function(tessary_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSARY_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE TESSARY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# tessary_resources(TARGET script.rc [files the script names]): compiles the
# resource script with the host layer's resource compiler and builds the
# resources into TARGET (a program or a test).
function(tessary_resources target script)
  get_filename_component(abs ${script} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
                     COMMAND wince_rescomp ${abs} --cpp ${out}
                     DEPENDS wince_rescomp ${abs} ${ARGN}
                     COMMENT "Compiling the resources of ${target}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# tessary_language_file(NAME script.rc OUTPUT [files the script names]): the
# language resource file ("Tessary.exe.0409.mui") compiled from its script;
# NAME is a target that builds it with everything else.
function(tessary_language_file name script output)
  get_filename_component(abs ${script} ABSOLUTE)
  add_custom_command(OUTPUT ${output}
                     COMMAND wince_rescomp ${abs} --mui ${output}
                     DEPENDS wince_rescomp ${abs} ${ARGN}
                     COMMENT "Compiling ${output}")
  add_custom_target(${name} ALL DEPENDS ${output})
endfunction()

# tessary_platformlib_host(TARGET): TARGET (a program or a test) loads
# QelPlatformLib at run time. The library draws through the program's own host
# layer, so the program carries all of it and exports it to the library.
function(tessary_platformlib_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive $<TARGET_FILE:wince> -Wl,--no-whole-archive")
  add_dependencies(${target} wince QelPlatformLib)
endfunction()
