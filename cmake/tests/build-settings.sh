#!/usr/bin/env bash
# The build without its speed-ups: no compiler cache, no mold, no unity
# batches, and CMake's default generator (Unix Makefiles; the suite's own
# build uses Ninja). Configures the tree that way in a scratch folder, checks
# that none of the three speed-ups is used, and builds one library whose
# sources then compile one by one, and, when clang builds fuzz targets here,
# the smallest fuzz target (its objects' commands write into folders that
# Ninja makes by itself and Make does not).
# Usage: build-settings.sh <source folder> <library target> [fuzz target]
set -euo pipefail
src=$1
target=$2
fuzz=${3:-}
out=$(mktemp -d "${TMPDIR:-/tmp}/tessary-build-settings.XXXXXX")
trap 'rm -rf "$out"' EXIT
cmake -S "$src" -B "$out" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
      -DTESSARY_TESTS=ON -DTESSARY_BENCH=OFF \
      -DTESSARY_CCACHE=OFF -DTESSARY_MOLD=OFF -DTESSARY_UNITY=OFF > "$out/configure.log" 2>&1 \
  || { cat "$out/configure.log"; exit 1; }
rules=$(cat "$out"/build.ninja "$out"/CMakeFiles/rules.ninja 2>/dev/null || find "$out" -name '*.make' -exec cat {} +)
fail=0
if grep -q ccache <<< "$rules"; then echo "build-settings: the compiler cache is still used"; fail=1; fi
if grep -q -- '-fuse-ld=mold' <<< "$rules"; then echo "build-settings: mold is still used"; fail=1; fi
if grep -q 'Unity/unity_' <<< "$rules"; then echo "build-settings: unity batches are still built"; fail=1; fi
[ $fail -eq 0 ] || exit 1
cmake --build "$out" --target "$target" -j "$(nproc 2>/dev/null || echo 2)" > "$out/build.log" 2>&1 \
  || { tail -n 40 "$out/build.log"; exit 1; }
echo "build-settings: $target builds with Unix Makefiles, without ccache, mold and unity batches"
if [ -n "$fuzz" ]; then
  if ! grep -q "^-- Fuzz targets: " "$out/configure.log" || grep -q "has no fuzzer runtime" "$out/configure.log"; then
    echo "build-settings: no clang with libFuzzer here; $fuzz is not built"
  else
    cmake --build "$out" --target "$fuzz" -j "$(nproc 2>/dev/null || echo 2)" > "$out/fuzz.log" 2>&1 \
      || { tail -n 40 "$out/fuzz.log"; exit 1; }
    [ -x "$out/fuzz/$fuzz" ] || { echo "build-settings: $fuzz was not made"; exit 1; }
    echo "build-settings: the fuzz target $fuzz builds with Unix Makefiles"
  fi
fi
