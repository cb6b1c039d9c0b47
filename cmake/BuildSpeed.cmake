# How the tree is built fast: compiler cache, linker and unity batches. Each is
# optional; the build works the same without any of them.

function(tessary_build_speed)
  # ccache, shared by every clone: paths are rewritten relative to the clone
  # (base folder) and the working folder is not hashed, so a fresh clone in
  # another folder hits what an earlier one compiled.
  if(TESSARY_CCACHE)
    find_program(CCACHE_PROGRAM ccache)
    if(CCACHE_PROGRAM)
      # The test programs' precompiled header is hashed through its checksum file (cmake/PchSum.cmake).
      set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
          CCACHE_PCH_EXTSUM=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
      set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
      set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
      message(STATUS "Compiler cache: ${CCACHE_PROGRAM}")
    endif()
  endif()

  # mold links the sanitizer-instrumented test programs several times faster
  # than the default linker.
  if(TESSARY_MOLD)
    find_program(MOLD_PROGRAM mold)
    if(MOLD_PROGRAM)
      include(CheckLinkerFlag)
      check_linker_flag(CXX "-fuse-ld=mold" TESSARY_HAVE_MOLD)
      if(TESSARY_HAVE_MOLD)
        add_link_options(-fuse-ld=mold)
        message(STATUS "Linker: mold")
      endif()
    endif()
  endif()

  # Test programs link position-dependent where the toolchain can.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-no-pie" TESSARY_HAVE_NO_PIE)
  # So do the programs of the sanitizer build, which the tests start thousands of times: a
  # position-independent program of that build carries some 380,000 relocations, which took a
  # quarter of a second of every start. Release programs stay position-independent.
  if(TESSARY_SANITIZE AND TESSARY_HAVE_NO_PIE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessary_programs_position_dependent)
  endif()

  # Unity builds join a library's sources in batches: fewer compiler starts and
  # headers parsed once per batch. Batches stay small enough that one
  # translation unit needs well under a gigabyte under the sanitizers.
  # The batch files are our own (cmake/Unity.cmake), made once every folder has its targets; a
  # target that must not be batched sets UNITY_BUILD off as with CMake's own unity builds.
  if(TESSARY_UNITY)
    set(CMAKE_UNITY_BUILD ON PARENT_SCOPE)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TESSARY_UNITY_BATCH} PARENT_SCOPE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessary_unity_batches)
  endif()
endfunction()

function(tessary_programs_position_dependent)
  tessary_unity_collect_dirs(dirs ${PROJECT_SOURCE_DIR})
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_link_options(${target} PRIVATE -no-pie)
      endif()
    endforeach()
  endforeach()
endfunction()
