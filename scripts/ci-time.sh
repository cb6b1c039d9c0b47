#!/usr/bin/env bash
# Measures CI as the slow machine sees it: a fresh clone of a commit, built and
# tested by .ci/run pinned to 2 cores with the compiler cache off. Prints the
# build, test and total minutes, and the processor time the run took (which a
# busy machine disturbs far less than the clock). Usage: scripts/ci-time.sh
# [commit] (default HEAD); CI_TIME_CORES picks the cores (default 0,1);
# CI_TIME_CACHE=folder uses that compiler cache instead of none (a second run
# with the same folder gives the warm-cache figure); CI_TIME_BUILD_ONLY=1 stops
# after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=$(git rev-parse "${1:-HEAD}")
cores=${CI_TIME_CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q --no-local . "$work/clone"
# The corpus tests look for shared/corpus beside the source tree.
if [ -d ../shared ]; then ln -s "$(cd ../shared && pwd)" "$work/shared"; fi
git -C "$work/clone" checkout -q "$rev"
log="$work/run.log"
start=$(date +%s.%N)
test_start=""
set +e
timer=()
if [ -x /usr/bin/time ]; then timer=(/usr/bin/time -f "%U %S" -o "$work/cpu"); fi
cache=(CCACHE_DISABLE=1)
skip=()
if [ -n "${CI_TIME_BUILD_ONLY:-}" ]; then skip=(TESSARY_TEST_SKIP=1); fi
if [ -n "${CI_TIME_CACHE:-}" ]; then mkdir -p "$CI_TIME_CACHE"; cache=(CCACHE_DIR="$(cd "$CI_TIME_CACHE" && pwd)"); fi
(cd "$work/clone" && env "${cache[@]}" "${skip[@]}" "${timer[@]}" taskset -c "$cores" bash .ci/run) 2>&1 |
  while IFS= read -r line; do
    printf '%s %s\n' "$(date +%s.%N)" "$line"
  done > "$log"
status=${PIPESTATUS[0]}
set -e
end=$(date +%s.%N)
# ctest announces itself with "Test project"; everything before it is install, configure and build.
test_start=$(grep -m1 ' Test project ' "$log" | cut -d' ' -f1 || true)
[ -n "$test_start" ] || test_start=$end
tests=$(grep -E '[0-9]+% tests passed' "$log" | cut -d' ' -f2- || true)
awk -v s="$start" -v t="$test_start" -v e="$end" -v rev="${rev:0:10}" -v c="$cores" 'BEGIN {
  printf "ci-time %s on cores %s: build %.1f min, tests %.1f min, total %.1f min\n",
         rev, c, (t - s) / 60, (e - t) / 60, (e - s) / 60 }'
echo "ci-time: ${tests:-no test summary}"
if [ -s "$work/cpu" ]; then
  awk '{ printf "ci-time: processor time %.1f min (user %.0f s, system %.0f s)\n", ($1 + $2) / 60, $1, $2 }' "$work/cpu"
fi
if [ "$status" -ne 0 ]; then
  echo "ci-time: .ci/run failed (exit $status); last lines:"
  tail -n 30 "$log" | cut -d' ' -f2-
  exit "$status"
fi
