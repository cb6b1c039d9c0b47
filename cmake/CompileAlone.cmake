# Every source that follows another in a unity batch (cmake/Unity.cmake) is also compiled by itself,
# syntax only, with its target's own flags (the first of a batch compiles as if alone already): a source
# that compiles only after what its batch included before it fails the build, as it would in any tree
# built without batches (the fuzz objects of a tree compiled by g++ are compiled one by one). A check is a
# stamp file of the build folder with the headers it read as its dependencies, so it runs again only when
# the source or one of them changes; through the compiler cache a fresh clone's checks are found rather
# than run. The check waits for its target, so that the files generated for the target are there.
# TESSARY_CHECK_ALONE turns it on (scripts/configure-test-build.sh does). The test programs' sources are
# left out: each parses GoogleTest's headers, which the programs take precompiled, and their checks would
# cost more than all the others'.

# The checks of one target's sources that follow another in their batch, each with the flags the batch
# compiles with.
function(tessary_check_alone target sources)
  if(NOT TESSARY_CHECK_ALONE OR NOT sources)
    return()
  endif()
  get_target_property(test ${target} TESSARY_TEST_PROGRAM)
  if(test)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  # The compiler's own folders are left out as CMake leaves them out (a -I/usr/include would come before
  # the C++ library's wrappers of the C headers, which find theirs with #include_next).
  set(implicit)
  foreach(folder ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES})
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" folder "${folder}")
    list(APPEND implicit "${folder}")
  endforeach()
  list(JOIN implicit "|" implicit)
  set(folders "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
  if(implicit)
    set(folders "$<FILTER:${folders},EXCLUDE,^(${implicit})$>")
  endif()
  set(options "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
  # Lists in a generator expression are joined by $<SEMICOLON>, so that each item is an argument of its own.
  set(targetFlags "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},$<SEMICOLON>-D>>"
                  "$<$<BOOL:${folders}>:-I$<JOIN:${folders},$<SEMICOLON>-I>>"
                  "$<JOIN:${options},$<SEMICOLON>>")
  # env rather than the build's launcher (cmake -E env): CMake's own start costs a good part of a check.
  set(launcher)
  if(TESSARY_CCACHE AND CCACHE_PROGRAM)
    set(launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  endif()
  # The compiler writes the dependency file as Ninja reads it (paths from the build folder, in which it
  # runs), so CMake's rewriting of it, a process of its own for each check, is not wanted.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 OLD)
  set(stamps)
  foreach(source ${sources})
    if(source MATCHES "\\.c$")
      set(lang C)
      set(standard ${CMAKE_C_STANDARD})
    else()
      set(lang CXX)
      set(standard ++${CMAKE_CXX_STANDARD})
    endif()
    # The standard as CMake asks for it: with the GNU extensions unless they are turned off.
    if(NOT DEFINED CMAKE_${lang}_EXTENSIONS OR CMAKE_${lang}_EXTENSIONS)
      set(standard -std=gnu${standard})
    else()
      set(standard -std=c${standard})
    endif()
    separate_arguments(flags UNIX_COMMAND "${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}}")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    # Paths from the build folder, in which the compiler runs: the compiler cache then finds a fresh
    # clone's checks under the same names. Warnings are the batch's to give.
    set(stamp alone/${target}/${rel}.ok)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/${stamp}
      COMMAND ${launcher} ${CMAKE_${lang}_COMPILER} ${flags} ${targetFlags} ${standard}
              -fsyntax-only -w -MD -MT ${stamp} -MF ${stamp}.d ${source}
      COMMAND touch ${stamp}
      DEPENDS ${source}
      DEPFILE ${PROJECT_BINARY_DIR}/${stamp}.d
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      COMMENT "Compiling ${rel} alone"
      COMMAND_EXPAND_LISTS
      VERBATIM)
    list(APPEND stamps ${PROJECT_BINARY_DIR}/${stamp})
    get_filename_component(folder ${PROJECT_BINARY_DIR}/${stamp} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
  endforeach()
  cmake_policy(POP)
  add_custom_target(${target}_alone ALL DEPENDS ${stamps})
  add_dependencies(${target}_alone ${target})
endfunction()
