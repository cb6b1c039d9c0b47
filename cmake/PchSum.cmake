# Writes the checksum the compiler cache hashes in place of the test programs' precompiled header
# (CCACHE_PCH_EXTSUM). The header's own bytes name the folder it was built in, so every clone would
# miss every test object, and hashing its hundred megabytes costs seconds per object even on a hit.
# What the header is made of does not depend on the folder: the compiler and its flags, and the
# preprocessed text of the headers it holds.
#
#   cmake -DCXX=<compiler> -DFLAGS=<flags text> -DHEADER=<cmake_pch.hxx> -DOUT=<header.gch.sum> -P PchSum.cmake
execute_process(COMMAND ${CXX} -std=c++20 -x c++-header -E -P ${HEADER}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  # Without a sum the cache hashes the header itself: slower, never wrong.
  file(REMOVE ${OUT})
  return()
endif()
string(MD5 sum "${FLAGS}\n${text}")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL "${sum}\n")
  file(WRITE ${OUT} "${sum}\n")
endif()
