#!/usr/bin/env bash
# Runs every fuzz target of the tree for a while, each from its committed seeds
# and from what earlier runs kept, and prints per target the runs made, the
# coverage gained and the findings.
#
#   scripts/fuzz.sh [seconds per target, default 300]
#   scripts/fuzz.sh --table [targets.txt]   the readers' table and its check alone
#
# Targets come from the build folder's fuzz/targets.txt (every tessary_fuzzer()
# call writes its line); the build folder (TESSARY_FUZZ_BUILD, default build-fuzz)
# is configured as scripts/test.sh's when it is missing, with comparisons traced.
# New inputs and findings are kept outside the tree, in TESSARY_FUZZ_OUT
# (default ~/.cache/tessary-fuzz): <target>/corpus and <target>/findings.
# TESSARY_FUZZ_JOBS targets run side by side (default 1); TESSARY_FUZZ_TARGETS, a list
# of target names, runs those alone (new targets before they land). An input that takes
# more than TESSARY_FUZZ_TIMEOUT seconds (default 10) is a finding, as is a
# crash, a leak or a sanitizer report. The exit status is 1 when any target
# had a finding.
#
# At its end the script prints the readers of outside bytes the tree has and
# the target of each (scripts/fuzz-readers.tsv) with that target's run, and
# checks the table against the targets the build lists (status 1 when they
# disagree): a new reader without a target shows there.
set -euo pipefail
cd "$(dirname "$0")/.."
table=scripts/fuzz-readers.tsv

# The readers' table with each target's last summary, and its check against the list of targets.
# Prints the problems found; answers 1 when there are any.
reader_table() {
  local list=$1 problems=0 reader what targets target line mark
  local -A listed=() named=() files=()
  while IFS=$'\t' read -r target _; do [ -n "$target" ] && listed[$target]=1; done < "$list"
  echo "reader → target (cov@start → cov@end from the last run)"
  while IFS=$'\t' read -r reader what targets; do
    case "$reader" in '' | '#'*) continue ;; esac
    files[$reader]=1
    if [ ! -e "$reader" ]; then
      echo "fuzz.sh: the table names $reader, which the tree no longer has" >&2
      problems=1
    fi
    line=""
    if [ -z "$targets" ] || [ "$targets" = "-" ]; then
      # Every reader of outside bytes has a target.
      echo "fuzz.sh: the table names no target for $reader" >&2
      line="NO TARGET"
      problems=1
    else
      for target in ${targets//,/ }; do
        named[$target]=1
        mark=""
        if [ -z "${listed[$target]:-}" ]; then
          mark=" (not built)"
          echo "fuzz.sh: the table names the target $target, which the build does not list" >&2
          problems=1
        elif [ -s "${out:-/nonexistent}/$target/summary" ]; then
          mark=$(awk '{ printf " (%s → %s)", $3, $4 }' "$out/$target/summary")
        fi
        line="$line${line:+, }$target$mark"
      done
    fi
    printf '  %-44s %-48s %s\n' "$reader" "$what" "$line"
  done < "$table"
  for target in "${!listed[@]}"; do
    if [ -z "${named[$target]:-}" ]; then
      echo "fuzz.sh: the target $target reads no reader of the table: add its line" >&2
      problems=1
    fi
  done
  # Source files whose names mark a reader, outside tests, tools and fuzz targets, that the table misses.
  while IFS= read -r reader; do
    if [ -z "${files[$reader]:-}" ]; then
      echo "fuzz.sh: $reader looks like a reader of outside bytes and is not in $table" >&2
      problems=1
    fi
  done < <(git ls-files '*.cpp' '*.c' 2> /dev/null | grep -Ev '(^|/)(tests|fuzz|bench|tools|testing)/' |
             grep -E '(Read|Parse|Decode|Import|Sniff|Load)[A-Za-z]*\.(cpp|c)$' || true)
  return $problems
}

if [ "${1:-}" = "--table" ]; then
  reader_table "${2:-${TESSARY_TEST_BUILD:-build-asan}/fuzz/targets.txt}"
  exit
fi
seconds=${1:-300}
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds per target]" >&2; exit 2 ;; esac
# A build of its own: long fuzzing wants comparisons traced, which would slow the tests' build down.
build=${TESSARY_FUZZ_BUILD:-build-fuzz}
out=${TESSARY_FUZZ_OUT:-${XDG_CACHE_HOME:-$HOME/.cache}/tessary-fuzz}
jobs=${TESSARY_FUZZ_JOBS:-1}
timeout=${TESSARY_FUZZ_TIMEOUT:-10}

if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/configure-test-build.sh "$build" -DTESSARY_FUZZ_TRACE_CMP=ON
else
  cmake "$build" > /dev/null
fi
list="$build/fuzz/targets.txt"
if [ ! -s "$list" ]; then
  echo "fuzz.sh: no fuzz targets (clang++ and its fuzzer runtime are needed: scripts/install-deps.sh)" >&2
  exit 1
fi
if [ -n "${TESSARY_FUZZ_TARGETS:-}" ]; then
  chosen="$build/fuzz/targets.chosen.txt"
  for name in $TESSARY_FUZZ_TARGETS; do
    grep -P "^\Q$name\E\t" "$list" || { echo "fuzz.sh: no fuzz target $name" >&2; exit 2; }
  done > "$chosen"
  everyTarget=$list
  list=$chosen
fi
mapfile -t names < <(cut -f1 "$list")
cmake --build "$build" --target "${names[@]}" -j "$(nproc 2>/dev/null || echo 2)" > "$build/fuzz/build.log" 2>&1 \
  || { tail -n 40 "$build/fuzz/build.log"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$out"

# One target: its log in <out>/<name>/last.log, its summary line in <out>/<name>/summary.
run_target() {
  local name=$1 binary=$2 maxlen=$3 seeds=$4
  local dir="$out/$name"
  mkdir -p "$dir/corpus" "$dir/findings"
  (cd "$dir/findings" && ls -A) > "$dir/findings.before"
  # shellcheck disable=SC2086 # the seed folders are a space-separated list
  "$binary" -max_total_time="$seconds" -timeout="$timeout" -max_len="$maxlen" -rss_limit_mb=2560 \
    -artifact_prefix="$dir/findings/" -print_final_stats=1 "$dir/corpus" $seeds > "$dir/last.log" 2>&1 || true
  (cd "$dir/findings" && ls -A) | comm -13 "$dir/findings.before" - > "$dir/findings.new"
  local runs started ended
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/last.log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$dir/last.log" | tail -n 1)
  started=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$dir/last.log" | head -n 1)
  ended=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$dir/last.log" | tail -n 1)
  printf '%-14s %10s %9s %8s %+7d %9d\n' "$name" "${runs:-?}" "${started:-?}" "${ended:-?}" \
    "$(( ${ended:-0} - ${started:-0} ))" "$(wc -l < "$dir/findings.new")" > "$dir/summary"
}

running=0
while IFS=$'\t' read -r name binary maxlen seeds; do
  [ -n "$name" ] || continue
  echo "fuzz.sh: $name for $seconds s" >&2
  run_target "$name" "$binary" "$maxlen" "$seeds" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done < "$list"
wait

status=0
printf '%-14s %10s %9s %8s %7s %9s\n' target runs cov@start cov@end new findings
for name in "${names[@]}"; do
  cat "$out/$name/summary"
  if [ -s "$out/$name/findings.new" ]; then
    status=1
    sed "s|^|  $out/$name/findings/|" "$out/$name/findings.new"
  fi
done
echo "fuzz.sh: new inputs and findings are kept in $out (logs: <target>/last.log)"
echo
reader_table "${everyTarget:-$list}" || status=1
if [ "$status" != 0 ]; then
  echo "fuzz.sh: reproduce a finding with: $build/fuzz/<target> <finding>" >&2
fi
exit $status
