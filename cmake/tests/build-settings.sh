#!/usr/bin/env bash
# The build without its speed-ups: no compiler cache, no mold, no unity
# batches. Configures the tree that way in a scratch folder, checks that none
# of the three is used, and builds one library whose sources then compile one
# by one. Usage: build-settings.sh <source folder> <library target>
set -euo pipefail
src=$1
target=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/tessary-build-settings.XXXXXX")
trap 'rm -rf "$out"' EXIT
generator=()
if command -v ninja > /dev/null; then generator=(-G Ninja); fi
cmake -S "$src" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
      -DTESSARY_TESTS=OFF -DTESSARY_BENCH=OFF \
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
echo "build-settings: $target builds without ccache, mold and unity batches"
