#!/usr/bin/env bash
# Configures the sanitizer build that the tests and the fuzz targets share (scripts/test.sh and
# scripts/fuzz.sh): AddressSanitizer and UndefinedBehaviorSanitizer, compiled by clang where it is
# installed, so that the fuzz targets link the very libraries the tests run (cmake/Fuzz.cmake) and no
# source is compiled twice; by g++ otherwise. Line tables (-g1) are all a sanitizer report needs. Each
# source of a unity batch is also compiled alone, syntax only (cmake/CompileAlone.cmake).
# Usage: scripts/configure-test-build.sh BUILD_FOLDER [cmake arguments ...]; the log is BUILD_FOLDER.configure.log.
set -euo pipefail
build=$1
shift
generator=()
if command -v ninja > /dev/null && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
compilers=()
if command -v clang++ > /dev/null && command -v clang > /dev/null; then
  compilers=(-DCMAKE_C_COMPILER="$(command -v clang)" -DCMAKE_CXX_COMPILER="$(command -v clang++)")
fi
cmake -S . -B "$build" "${generator[@]}" "${compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE=ON \
      -DTESSARY_BENCH=OFF -DTESSARY_CHECK_ALONE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" "$@" \
      > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
