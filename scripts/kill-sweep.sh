#!/usr/bin/env bash
# The long kill sweep, run by hand before landing a change to the programs' work files or saves (not a
# test of the test command, which runs the same sweep with two kills a document):
#
#   bash scripts/kill-sweep.sh [BUILD_FOLDER [KILLS [SEED]]]
#
# Scribon (a .doc and a .docx), Tallion (a .xls and a .xlsx) and Vistrel (a .ppt and a .pptx) are each
# killed KILLS times in all (default 30, half on each document) during a real-clock run of typing,
# formatting and saving, at moments its marker dumps place (while typing, inside a save, just after a save
# has run, a second into the typing after one; wince/testing/KillSweep.h); after each kill the next start
# must restore every edit a save took in or made more than a second before it and leave no temporary file.
# The build folder (default build-asan, as scripts/test.sh builds it) must hold the programs, pptdump and
# the test programs ScribonTest, TallionTest and SlidesAppTests. TESSARY_KILL_SWEEP_PROGRAMS (default
# "Scribon Tallion Vistrel") chooses which run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
kills=${2:-30}
seed=${3:-$(date +%s)}
per_document=$(( (kills + 1) / 2 ))
export TESSARY_KILL_SWEEP_KILLS=$per_document TESSARY_KILL_SWEEP_SEED=$seed
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
echo "kill-sweep: $kills kills a program ($per_document a document), seed $seed"
status=0
started=$(date +%s)
for program in ${TESSARY_KILL_SWEEP_PROGRAMS:-Scribon Tallion Vistrel}; do
  case "$program" in
    Scribon) "$build/tests/ScribonTest" --gtest_filter='Documents/ScribonKillSweepTest.*' || status=1 ;;
    Tallion) "$build/tests/TallionTest" --gtest_filter='Workbooks/TallionKillSweepTest.*' || status=1 ;;
    Vistrel) "$build/tests/SlidesAppTests" --gtest_filter='Decks/VistrelKillSweepTest.*' || status=1 ;;
    *) echo "kill-sweep: unknown program $program" >&2; status=1 ;;
  esac
done
echo "kill-sweep: $(( $(date +%s) - started )) s, $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
