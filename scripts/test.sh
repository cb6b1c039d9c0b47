#!/usr/bin/env bash
# Installs what is missing, builds the whole tree with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/configure-test-build.sh), and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
build=${TESSARY_TEST_BUILD:-build-asan}
started=$(date +%s)
# The tests run in batches, one process per batch (starting a sanitizer-built program costs more than most tests).
bash scripts/configure-test-build.sh "$build" -DTESSARY_TEST_BATCHES=${TESSARY_TEST_BATCHES:-ON} ${TESSARY_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "test.sh: configured and built in $(( built - started )) s"
# TESSARY_TEST_SKIP=1 stops after the build (scripts/ci-time.sh times builds alone that way).
if [ -n "${TESSARY_TEST_SKIP:-}" ]; then exit 0; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
status=0
rm -f ctest-junit.xml
ctest --output-on-failure -j "$jobs" --timeout 600 --output-junit "$PWD/ctest-junit.xml" || status=$?
echo "test.sh: tests ran in $(( $(date +%s) - built )) s"
# The last lines: failures, tests that ran again alone, skips by reason, and the counts.
summary=0
python3 "$root/cmake/test-summary.py" ctest-junit.xml --corpus "$root/../shared/corpus" || summary=$?
if [ $status -eq 0 ]; then status=$summary; fi
exit $status
