# libFuzzer targets. When the tree itself is built by clang with the sanitizers (the test build of
# scripts/test.sh), its libraries carry libFuzzer's coverage counters (-fsanitize=fuzzer-no-link, which a
# program or test linked without libFuzzer simply ignores), and each fuzz target is a program of the
# tree: its entry linked against the same libraries the tests use, so no source is compiled twice.
# Otherwise (the tree built by g++, whose objects lack the counters and carry another sanitizer
# runtime) clang compiles each source a target needs once for the whole tree into an object of its
# own (through the compiler cache), shared by every target that needs it. Line tables are all the
# debug information a finding's stack needs, and cost less to build. Every target gets a short run in
# the test suite (a fixed number of runs from its committed seeds), and a line in fuzz/targets.txt of
# the build folder, from which scripts/fuzz.sh runs them all for longer.

find_program(TESSARY_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
set(TESSARY_FUZZ_FLAGS -std=c++20 -gline-tables-only -O1 -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(TESSARY_FUZZ_LINK_FLAGS -fsanitize=fuzzer,address,undefined)
set(TESSARY_FUZZ_LIST ${PROJECT_BINARY_DIR}/fuzz/targets.txt)
file(WRITE ${TESSARY_FUZZ_LIST} "")
# The shared objects' folder: the compile commands write into it, and only Ninja makes an output's
# folder by itself (Unix Makefiles, CMake's default, does not).
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz/obj)

# Whether clang can build a fuzz target here (it needs its fuzzer runtime); asked again when the
# compiler found changes.
set(TESSARY_FUZZ_USABLE OFF)
if(TESSARY_CLANGXX AND TESSARY_TESTS)
  if(NOT TESSARY_FUZZ_PROBED STREQUAL TESSARY_CLANGXX)
    set(probe ${PROJECT_BINARY_DIR}/fuzz/probe)
    file(WRITE ${probe}.cpp "#include <cstddef>\n#include <cstdint>\n"
               "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${TESSARY_CLANGXX} ${TESSARY_FUZZ_LINK_FLAGS} ${probe}.cpp -o ${probe}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      set(linked OFF)
    else()
      set(linked ON)
    endif()
    set(TESSARY_FUZZ_LINKS ${linked} CACHE INTERNAL "clang links libFuzzer targets")
    set(TESSARY_FUZZ_PROBED ${TESSARY_CLANGXX} CACHE INTERNAL "the clang the fuzz probe ran with")
  endif()
  if(TESSARY_FUZZ_LINKS)
    set(TESSARY_FUZZ_USABLE ON)
    message(STATUS "Fuzz targets: ${TESSARY_CLANGXX}")
  else()
    message(STATUS "Fuzz targets: ${TESSARY_CLANGXX} has no fuzzer runtime; they are left out")
  endif()
endif()

# Whether the fuzz targets link the tree's own libraries: the tree is compiled by the same clang, with
# the sanitizers, and that clang links libFuzzer.
set(TESSARY_FUZZ_SHARED OFF)
if(TESSARY_FUZZ_USABLE AND TESSARY_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  get_filename_component(treeCompiler ${CMAKE_CXX_COMPILER} REALPATH)
  get_filename_component(fuzzCompiler ${TESSARY_CLANGXX} REALPATH)
  if(treeCompiler STREQUAL fuzzCompiler)
    set(TESSARY_FUZZ_SHARED ON)
    message(STATUS "Fuzz targets: linked against the tree's own libraries")
  endif()
endif()

# Unix Makefiles runs a command whose output several targets use once in each of those targets, side
# by side, so two fuzz targets would write one shared object or archive at the same time (Ninja runs
# each command once). There the fuzz targets are built one after the other.
function(tessary_fuzz_order name)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  get_property(last GLOBAL PROPERTY TESSARY_FUZZ_LAST_TARGET)
  if(last)
    add_dependencies(${name} ${last})
  endif()
  set_property(GLOBAL PROPERTY TESSARY_FUZZ_LAST_TARGET ${name})
endfunction()

# The object of one source, compiled once per set of definitions for every target of the tree.
function(tessary_fuzz_object out source tag)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" name "${rel}")
  set(obj ${PROJECT_BINARY_DIR}/fuzz/obj/${name}${tag}.o)
  get_property(made DIRECTORY PROPERTY TESSARY_FUZZ_OBJECTS)
  if(NOT obj IN_LIST made)
    set(launcher)
    if(TESSARY_CCACHE AND CCACHE_PROGRAM)
      set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
    endif()
    # C sources (the zip library) through the same driver, as C.
    set(flags ${TESSARY_FUZZ_FLAGS})
    if(source MATCHES "\\.c$")
      set(flags -x c -gline-tables-only -O1 -w -fsanitize=fuzzer-no-link,address,undefined -D_LARGEFILE64_SOURCE)
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${launcher} ${TESSARY_CLANGXX} ${flags} ${ARGN} -I${PROJECT_SOURCE_DIR}
              -MD -MF ${obj}.d -c ${source} -o ${obj}
      DEPENDS ${source}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${rel} for the fuzz targets"
      VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TESSARY_FUZZ_OBJECTS ${obj})
  endif()
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

# tessary_fuzzer(NAME MAIN entry.cpp SOURCES a.cpp ... [DEFINES X=1 ...] [FLAGS -fx ...] SEEDS dir ...
#                [RUNS n] [MAX_LEN bytes] [LIBS -lz ...]): the fuzz target NAME built into fuzz/ of the build
# folder, linked with the system libraries LIBS. The
# entry is compiled with the definitions; the other sources (paths from the project root) are shared
# with every other target that names them and has the same extra compiler flags. The targets are made at the end of the top folder, so that one
# object serves the targets of every folder.
function(tessary_fuzzer name)
  cmake_parse_arguments(F "" "MAIN;RUNS;MAX_LEN" "SOURCES;DEFINES;SEEDS;FLAGS;LIBS" ${ARGN})
  if(NOT TESSARY_FUZZ_USABLE OR NOT TESSARY_TESTS)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 2000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  get_filename_component(main ${F_MAIN} ABSOLUTE)
  set(seeds)
  foreach(dir ${F_SEEDS})
    get_filename_component(abs ${dir} ABSOLUTE)
    list(APPEND seeds ${abs})
  endforeach()
  get_property(targets GLOBAL PROPERTY TESSARY_FUZZ_TARGETS)
  if(NOT targets)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessary_fuzz_make_targets)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARY_FUZZ_TARGETS ${name})
  foreach(field MAIN SOURCES DEFINES SEEDS RUNS MAX_LEN FLAGS LIBS)
    set(value ${F_${field}})
    if(field STREQUAL "MAIN")
      set(value ${main})
    elseif(field STREQUAL "SEEDS")
      set(value ${seeds})
    endif()
    set_property(GLOBAL PROPERTY TESSARY_FUZZ_${name}_${field} "${value}")
  endforeach()
endfunction()

# Makes every target tessary_fuzzer() recorded: its objects, its link, its short run in the test suite
# and its line in fuzz/targets.txt. The test suite also checks the readers' table of scripts/fuzz.sh
# against the finished list, so that a target or a reader left out of it fails there.
function(tessary_fuzz_make_targets)
  add_test(NAME FuzzReaderTable COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh --table ${TESSARY_FUZZ_LIST})
  get_property(targets GLOBAL PROPERTY TESSARY_FUZZ_TARGETS)
  foreach(name ${targets})
    foreach(field MAIN SOURCES DEFINES SEEDS RUNS MAX_LEN FLAGS LIBS)
      get_property(F_${field} GLOBAL PROPERTY TESSARY_FUZZ_${name}_${field})
    endforeach()
    set(defines)
    set(tag "")
    foreach(d ${F_DEFINES})
      list(APPEND defines -D${d})
      string(MAKE_C_IDENTIFIER "${d}" id)
      string(APPEND tag "_${id}")
    endforeach()
    # Objects built with other flags are objects of their own.
    set(flagTag "")
    foreach(f ${F_FLAGS})
      string(MAKE_C_IDENTIFIER "${f}" id)
      string(APPEND flagTag "_${id}")
    endforeach()
    set(fuzzer ${PROJECT_BINARY_DIR}/fuzz/${name})
    if(TESSARY_FUZZ_SHARED)
      set(sources)
      foreach(source ${F_SOURCES})
        list(APPEND sources ${PROJECT_SOURCE_DIR}/${source})
      endforeach()
      # These targets name the few sources they reach: compiled for them, not taken from the libraries
      # that also compile them (whose other code needs a program's host functions), once for every
      # target naming the same sources and flags.
      string(MD5 setKey "${sources}|${F_FLAGS}")
      string(SUBSTRING ${setKey} 0 10 setKey)
      set(objects fuzz_sources_${setKey})
      if(NOT TARGET ${objects})
        add_library(${objects} OBJECT ${sources})
        set_target_properties(${objects} PROPERTIES UNITY_BUILD OFF)
        target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(${objects} PRIVATE ${F_FLAGS})
      endif()
      tessary_fuzz_shared_target(${name} ${F_MAIN} "${objects}" "" "${F_DEFINES}" "${F_FLAGS}" "${F_LIBS}" "" "")
    else()
      tessary_fuzz_object(mainObject ${F_MAIN} "${tag}${flagTag}" ${defines} ${F_FLAGS})
      set(objects ${mainObject})
      foreach(source ${F_SOURCES})
        tessary_fuzz_object(object ${PROJECT_SOURCE_DIR}/${source} "${flagTag}" ${F_FLAGS})
        list(APPEND objects ${object})
      endforeach()
      add_custom_command(
        OUTPUT ${fuzzer}
        COMMAND ${TESSARY_CLANGXX} ${TESSARY_FUZZ_LINK_FLAGS} ${F_FLAGS} ${objects} ${F_LIBS} -o ${fuzzer}
        DEPENDS ${objects}
        COMMENT "Linking the fuzz target ${name}"
        VERBATIM)
      add_custom_target(${name} ALL DEPENDS ${fuzzer})
      tessary_fuzz_order(${name})
    endif()

    tessary_fuzz_short_run(${name} ${fuzzer} -runs=${F_RUNS} -seed=1 -max_len=${F_MAX_LEN} SEEDS ${F_SEEDS})
    tessary_fuzz_list(${name} ${fuzzer} ${F_MAX_LEN} ${F_SEEDS})
  endforeach()
endfunction()

# tessary_fuzz_list(NAME binary max_len [seed folders ...]): the line of a fuzz target in
# fuzz/targets.txt, from which scripts/fuzz.sh runs it; a target built by a folder's own commands
# calls it too.
function(tessary_fuzz_list name binary maxLength)
  string(REPLACE ";" " " seedList "${ARGN}")
  file(APPEND ${TESSARY_FUZZ_LIST} "${name}\t${binary}\t${maxLength}\t${seedList}\n")
endfunction()

# tessary_library_fuzzer(NAME MAIN entry.cpp LIBRARY lib ... [SOURCES a.cpp ...] [INCLUDES dir ...]
#                        [DEPENDS target ...] [LIBS -lz ...] SEEDS dir ... [RUNS n] [TIME seconds]
#                        [MAX_LEN bytes]): a fuzz target over whole libraries (or, without LIBRARY, over
# the SOURCES alone: a host-layer reader's). Every source of the libraries
# and of the static libraries they link (wince and wince_kernel left out: SOURCES names the few of its files the target
# reaches, paths from the project root) is compiled once more with clang, one object per source through
# the compiler cache, and linked through an archive so that only what the entry reaches comes in;
# targets over the same library, sources and include folders share those objects and that archive.
# INCLUDES are include folders beyond the project root (a generated header's), DEPENDS the targets
# that make such headers. The short run in the test suite stops after RUNS inputs or TIME seconds.
function(tessary_library_fuzzer name)
  cmake_parse_arguments(F "" "MAIN;RUNS;TIME;MAX_LEN" "LIBRARY;SOURCES;INCLUDES;DEPENDS;SEEDS;LIBS" ${ARGN})
  if(NOT TESSARY_FUZZ_USABLE OR NOT TESSARY_TESTS)
    return()
  endif()
  get_filename_component(main ${F_MAIN} ABSOLUTE)
  set(seeds)
  foreach(dir ${F_SEEDS})
    get_filename_component(abs ${dir} ABSOLUTE)
    list(APPEND seeds ${abs})
  endforeach()
  foreach(field MAIN LIBRARY RUNS TIME MAX_LEN SOURCES INCLUDES DEPENDS SEEDS LIBS)
    set(value ${F_${field}})
    if(field STREQUAL "MAIN")
      set(value ${main})
    elseif(field STREQUAL "SEEDS")
      set(value ${seeds})
    endif()
    set_property(GLOBAL PROPERTY TESSARY_LIBFUZZ_${name}_${field} "${value}")
  endforeach()
  # The library's sources are complete once every folder has added its own.
  get_property(targets GLOBAL PROPERTY TESSARY_LIBFUZZ_TARGETS)
  if(NOT targets)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessary_library_fuzzers_make)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARY_LIBFUZZ_TARGETS ${name})
endfunction()

function(tessary_library_fuzzers_make)
  get_property(targets GLOBAL PROPERTY TESSARY_LIBFUZZ_TARGETS)
  foreach(name ${targets})
    tessary_library_fuzzer_make(${name})
  endforeach()
endfunction()

function(tessary_library_fuzzer_make name)
  foreach(field MAIN LIBRARY RUNS TIME MAX_LEN SOURCES INCLUDES DEPENDS SEEDS LIBS)
    get_property(F_${field} GLOBAL PROPERTY TESSARY_LIBFUZZ_${name}_${field})
  endforeach()
  if(NOT F_RUNS)
    set(F_RUNS 300)
  endif()
  if(NOT F_TIME)
    set(F_TIME 20)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  set(root ${PROJECT_SOURCE_DIR})
  if(TESSARY_FUZZ_SHARED)
    set(sources)
    foreach(source ${F_SOURCES})
      list(APPEND sources ${root}/${source})
    endforeach()
    tessary_fuzz_shared_target(${name} ${F_MAIN} "${F_LIBRARY}" "${sources}" "" "" "${F_LIBS}" "${F_INCLUDES}"
                               "${F_DEPENDS}")
    tessary_fuzz_short_run(${name} ${PROJECT_BINARY_DIR}/fuzz/${name} -runs=${F_RUNS} -max_total_time=${F_TIME}
                           -max_len=${F_MAX_LEN} -rss_limit_mb=4096 -seed=1 SEEDS ${F_SEEDS})
    tessary_fuzz_list(${name} ${PROJECT_BINARY_DIR}/fuzz/${name} ${F_MAX_LEN} ${F_SEEDS})
    return()
  endif()
  set(pending ${F_LIBRARY})
  set(seen)
  set(sources)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target} OR target STREQUAL "wince" OR target STREQUAL "wince_kernel")
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(listed ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source ${listed})
      get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${dir})
      # The unity batches (cmake/Unity.cmake) join sources the list names anyway: taken too, they would
      # put each of those objects into the archive twice.
      if(source MATCHES "\\.(cpp|c)$" AND NOT abs MATCHES "^${PROJECT_BINARY_DIR}/unity/")
        list(APPEND sources ${abs})
      endif()
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  foreach(source ${F_SOURCES})
    list(APPEND sources ${root}/${source})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(includes -I${root})
  foreach(dir ${F_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  set(flags ${TESSARY_FUZZ_FLAGS} ${includes})
  set(cflags -x c -gline-tables-only -O1 -w -fsanitize=fuzzer-no-link,address,undefined -D_LARGEFILE64_SOURCE
             ${includes})
  set(launcher)
  if(TESSARY_CCACHE AND CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${root} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  endif()
  # Each source is compiled once for every target that needs it (one folder of objects per set of extra
  # include folders); the first target over a set of sources names their archive, the others link it.
  string(MD5 key "${sources}|${F_INCLUDES}")
  string(MD5 includeKey "${F_INCLUDES}")
  string(SUBSTRING ${includeKey} 0 8 includeKey)
  set(objectDir ${PROJECT_BINARY_DIR}/fuzz/lib-objects-${includeKey})
  file(MAKE_DIRECTORY ${objectDir})
  get_property(archive GLOBAL PROPERTY TESSARY_LIBFUZZ_ARCHIVE_${key})
  if(NOT archive)
    set(archive ${PROJECT_BINARY_DIR}/fuzz/${name}-objects/lib${name}.a)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz/${name}-objects)
    set_property(GLOBAL PROPERTY TESSARY_LIBFUZZ_ARCHIVE_${key} ${archive})
    set(objects)
    get_property(made GLOBAL PROPERTY TESSARY_LIBFUZZ_MADE_OBJECTS)
    foreach(source ${sources})
      if(source MATCHES "\\.c$")
        set(sourceFlags ${cflags})
      else()
        set(sourceFlags ${flags})
      endif()
      file(RELATIVE_PATH relative ${root} ${source})
      string(REPLACE "/" "_" stem ${relative})
      set(object ${objectDir}/${stem}.o)
      if(NOT object IN_LIST made)
        add_custom_command(
          OUTPUT ${object}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${objectDir}
          COMMAND ${launcher} ${TESSARY_CLANGXX} ${sourceFlags} -MD -MF ${object}.d -c ${source} -o ${object}
          DEPENDS ${source} ${F_DEPENDS}
          DEPFILE ${object}.d
          COMMENT "Compiling ${relative} for the fuzz targets")
        list(APPEND made ${object})
      endif()
      list(APPEND objects ${object})
    endforeach()
    set_property(GLOBAL PROPERTY TESSARY_LIBFUZZ_MADE_OBJECTS ${made})
    add_custom_command(
      OUTPUT ${archive}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
      COMMAND ${CMAKE_AR} rcs ${archive} ${objects}
      DEPENDS ${objects}
      COMMENT "Archiving the objects of ${name}")
  endif()
  get_filename_component(objectDir ${archive} DIRECTORY)
  set(mainObject ${objectDir}/${name}Main.o)
  add_custom_command(
    OUTPUT ${mainObject}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${objectDir}
    COMMAND ${launcher} ${TESSARY_CLANGXX} ${flags} -MD -MF ${mainObject}.d -c ${F_MAIN} -o ${mainObject}
    DEPENDS ${F_MAIN} ${F_DEPENDS}
    DEPFILE ${mainObject}.d
    COMMENT "Compiling the fuzz target ${name}")
  set(fuzzer ${PROJECT_BINARY_DIR}/fuzz/${name})
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${TESSARY_CLANGXX} ${TESSARY_FUZZ_LINK_FLAGS} ${mainObject} ${archive} ${F_LIBS} -o ${fuzzer}
    DEPENDS ${mainObject} ${archive}
    COMMENT "Linking the fuzz target ${name}")
  add_custom_target(${name} ALL DEPENDS ${fuzzer})
  tessary_fuzz_order(${name})
  tessary_fuzz_short_run(${name} ${fuzzer} -runs=${F_RUNS} -max_total_time=${F_TIME} -max_len=${F_MAX_LEN}
                         -rss_limit_mb=4096 -seed=1 SEEDS ${F_SEEDS})
  tessary_fuzz_list(${name} ${fuzzer} ${F_MAX_LEN} ${F_SEEDS})
endfunction()

# tessary_fuzz_short_run(NAME binary [libFuzzer options ...] SEEDS dir ...): the target's short run in the
# test suite. It starts from the committed seeds alone each time (new inputs go to a folder it empties
# first), so that it does the same work on every run.
function(tessary_fuzz_short_run name fuzzer)
  cmake_parse_arguments(R "" "" "SEEDS" ${ARGN})
  set(work ${PROJECT_BINARY_DIR}/fuzz/${name}.short)
  add_test(NAME ${name}.ShortRun
           COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\" && exec \"$@\"" ${work} ${fuzzer}
                   ${R_UNPARSED_ARGUMENTS} -artifact_prefix=${work}/ ${work} ${R_SEEDS})
  set_tests_properties(${name}.ShortRun PROPERTIES TIMEOUT 300)
endfunction()

# The library of the tree that compiles a source, for every source of every library: a static
# library where one compiles it, else an object library of the tree (such as the engine's test host),
# so that no fuzz target compiles a source the tree has compiled already. The fuzz targets' own object
# libraries are compiled with their flags and own nothing.
function(tessary_fuzz_source_owners)
  get_property(done GLOBAL PROPERTY TESSARY_FUZZ_OWNERS_DONE)
  if(done)
    return()
  endif()
  tessary_unity_collect_dirs(dirs ${PROJECT_SOURCE_DIR})
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        set(kind STATIC)
      elseif(type STREQUAL "OBJECT_LIBRARY" AND NOT target MATCHES "^fuzz_sources_")
        set(kind OBJECT)
      else()
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      foreach(source ${sources})
        get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${dir})
        string(MD5 key ${abs})
        get_property(owner GLOBAL PROPERTY TESSARY_FUZZ_${kind}_OWNER_${key})
        if(NOT owner)
          set_property(GLOBAL PROPERTY TESSARY_FUZZ_${kind}_OWNER_${key} ${target})
        endif()
      endforeach()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY TESSARY_FUZZ_OWNERS_DONE ON)
endfunction()

# A fuzz target over the tree's own libraries (TESSARY_FUZZ_SHARED): its entry, the libraries named,
# the libraries that compile the sources named (a source no library compiles, such as a target's own
# stand-ins, is compiled into the target), the definitions and flags of the entry, system libraries,
# include folders and the targets that make generated headers.
function(tessary_fuzz_shared_target name main libraries sources defines flags libs includes depends)
  tessary_fuzz_source_owners()
  set(own)
  set(links ${libraries})
  foreach(source ${sources})
    string(MD5 key ${source})
    get_property(owner GLOBAL PROPERTY TESSARY_FUZZ_STATIC_OWNER_${key})
    if(NOT owner)
      get_property(owner GLOBAL PROPERTY TESSARY_FUZZ_OBJECT_OWNER_${key})
    endif()
    if(owner)
      list(APPEND links ${owner})
    else()
      list(APPEND own ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  add_executable(${name} ${main} ${own})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${includes})
  target_compile_definitions(${name} PRIVATE ${defines})
  target_compile_options(${name} PRIVATE ${flags})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${flags})
  target_link_libraries(${name} PRIVATE ${links} ${libs})
  if(depends)
    add_dependencies(${name} ${depends})
  endif()
endfunction()
