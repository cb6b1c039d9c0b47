# Build helpers shared by every folder.
include(${CMAKE_CURRENT_LIST_DIR}/BuildSpeed.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/CompileAlone.cmake)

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

# tessary_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [GROUP group] [STANDALONE] [TIMEOUT s])
# Adds GoogleTest sources to a test program. The calls of one folder (and of
# the folders its group joins) build ONE program, so a sanitizer build links a
# few large test programs instead of one per call; gtest_discover_tests still
# makes every test a CTest test of its own, run in a process of its own. NAME
# names the call only; the program's target is in TESSARY_TEST_TARGET (and in
# <NAME>_TARGET) in the caller's scope, for the calls that follow. STANDALONE
# keeps a program of its own (one that must sit elsewhere or export symbols).
# Tests find the project root through SourceDir() and the build folder through
# BinaryDir() (wince/testing/TestSupport.h), and get a device folder of their own.
function(tessary_test name)
  cmake_parse_arguments(T "STANDALONE" "TIMEOUT;GROUP" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSARY_TESTS)
    return()
  endif()
  if(T_STANDALONE)
    set(target ${name})
  else()
    if(NOT T_GROUP)
      tessary_test_group(T_GROUP)
    endif()
    set(target ${T_GROUP}Tests)
  endif()
  if(NOT TARGET ${target})
    add_executable(${target})
    target_link_libraries(${target} PRIVATE tessary_testing GTest::gtest GTest::gmock GTest::gtest_main)
    # Test sources join unity batches as the libraries' do (cmake/Unity.cmake): a test file costs
    # little next to the headers it parses. One that cannot share a batch sets
    # SKIP_UNITY_BUILD_INCLUSION, with its reason.
    set(unity OFF)
    if(TESSARY_UNITY AND TESSARY_TEST_UNITY)
      set(unity ON)
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests
                          UNITY_BUILD ${unity} TESSARY_TEST_PROGRAM ON)
    tessary_test_build_settings(${target})
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
    if(TESSARY_TEST_BATCHES)
      # Batches of tests per process, each test still a CTest test of its own
      # (cmake/TestBatches.cmake).
      set(batches ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake)
      file(GENERATE OUTPUT ${batches}
           CONTENT "include(${PROJECT_SOURCE_DIR}/cmake/TestBatches.cmake)\n\
tessary_test_batches($<TARGET_FILE:${target}> ${target} ${PROJECT_SOURCE_DIR} ${T_TIMEOUT} ${CMAKE_CURRENT_BINARY_DIR})\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${batches})
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                           PROPERTIES TIMEOUT ${T_TIMEOUT})
      # The slow tests (cmake/SlowTests.txt) start first, so a 2-core run does
      # not end waiting for one long test.
      set(costs ${CMAKE_CURRENT_BINARY_DIR}/${target}_costs.cmake)
      file(WRITE ${costs} "include(${PROJECT_SOURCE_DIR}/cmake/TestCosts.cmake)\n"
                          "tessary_test_costs(\"\${${target}_TESTS}\")\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${costs})
    endif()
  endif()
  target_sources(${target} PRIVATE ${T_SOURCES})
  if(T_LIBS)
    target_link_libraries(${target} PRIVATE ${T_LIBS})
  endif()
  set(TESSARY_TEST_TARGET ${target} PARENT_SCOPE)
  set(${name}_TARGET ${target} PARENT_SCOPE)
endfunction()

# What every test program shares: GoogleTest's headers precompiled once for all
# of them, test code compiled without optimisation (it is mostly expanded
# assertions, the costliest code to optimise and instrument, and it runs once),
# and a position-dependent program, which starts without relocating its data:
# every test runs in a process of its own, so start-up counts a thousand times.
function(tessary_test_build_settings target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT TESSARY_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  target_compile_options(${target} PRIVATE ${TESSARY_TEST_SANITIZE_FLAGS})
  if(TESSARY_TEST_PCH)
    if(NOT TARGET tessary_test_pch)
      set(pch_source ${PROJECT_BINARY_DIR}/tessary_test_pch.cpp)
      file(CONFIGURE OUTPUT ${pch_source} CONTENT "// GoogleTest's headers, precompiled once.\n")
      add_library(tessary_test_pch OBJECT ${pch_source})
      target_link_libraries(tessary_test_pch PRIVATE GTest::gtest GTest::gmock)
      # Compiled as the test programs are (their code model included), or the
      # compiler would not take the header.
      set_target_properties(tessary_test_pch PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE OFF)
      if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT TESSARY_TEST_OPTIMIZE)
        target_compile_options(tessary_test_pch PRIVATE -O0)
      endif()
      target_compile_options(tessary_test_pch PRIVATE ${TESSARY_TEST_SANITIZE_FLAGS})
      target_precompile_headers(tessary_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>)
      tessary_test_pch_sum()
    endif()
    target_precompile_headers(${target} REUSE_FROM tessary_test_pch)
    if(TARGET tessary_test_pch_sum)
      add_dependencies(${target} tessary_test_pch_sum)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(TESSARY_HAVE_NO_PIE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# The checksum the compiler cache takes for the test programs' precompiled header (cmake/PchSum.cmake),
# brought up to date before any test object compiles.
function(tessary_test_pch_sum)
  if(NOT TESSARY_CCACHE OR NOT CCACHE_PROGRAM)
    return()
  endif()
  get_target_property(dir tessary_test_pch BINARY_DIR)
  set(header ${dir}/CMakeFiles/tessary_test_pch.dir/cmake_pch.hxx)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  set(flags "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}"
            " ${options} ${TESSARY_TEST_SANITIZE_FLAGS} ${TESSARY_TEST_OPTIMIZE} ${CMAKE_CXX_STANDARD}")
  string(REPLACE ";" " " flags "${flags}")
  add_custom_target(tessary_test_pch_sum
    COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} "-DFLAGS=${flags}" -DHEADER=${header}
            -DOUT=${header}.gch.sum -P ${PROJECT_SOURCE_DIR}/cmake/PchSum.cmake
    COMMENT "Checksum of the test programs' precompiled header"
    VERBATIM)
endfunction()

# The test program a folder's tests join: folders of one library share a
# program (all of foundation/, all of word/model/ with the word controller and
# text converter that grew up in it, platformlib's canvas world), every other
# tests/ folder has its own, named after its path.
function(tessary_test_group out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/tests$" "" rel "${rel}")
  if(rel MATCHES "^foundation(/|$)")
    set(rel foundation)
  elseif(rel MATCHES "^word/(model|app/controller|doc/text)(/|$)")
    set(rel word/model)
  elseif(rel MATCHES "^platformlib/(canvas|pictures|metafile|factory|streams)$")
    set(rel platformlib)
  endif()
  string(REGEX REPLACE "[/_]" ";" parts "${rel}")
  set(name "")
  foreach(part ${parts})
    string(SUBSTRING ${part} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${part} 1 -1 rest)
    string(APPEND name ${first}${rest})
  endforeach()
  set(${out} ${name} PARENT_SCOPE)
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
  # Only Ninja makes an output's folder by itself (Unix Makefiles does not).
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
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
  target_link_options(${target} PRIVATE
    "SHELL:-Wl,--whole-archive $<TARGET_FILE:wince> $<TARGET_FILE:wince_kernel> -Wl,--no-whole-archive")
  add_dependencies(${target} wince wince_kernel QelPlatformLib)
endfunction()
