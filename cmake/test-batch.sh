#!/bin/sh
# test-batch.sh REPORT PROGRAM FILTER: runs one batch of a test program's tests,
# writing GoogleTest's XML report, whose verdicts the batch's tests then read
# (cmake/TestBatches.cmake). It always succeeds: a failure belongs to a test.
# When the process failed outside any test (a leak found at exit, a crash, a
# sanitizer's report), the report is removed, so that every test of the batch
# runs again alone and the one at fault fails with its own output. The output
# stays beside the report (REPORT.log): a test that failed in the batch shows
# its part of it, a test that runs again alone the batch's last lines.
report=$1
program=$2
filter=$3
rm -f "$report" "$report.log"
"$program" "--gtest_filter=$filter" "--gtest_output=xml:$report" > "$report.log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  if grep -q "Sanitizer" "$report.log" || ! grep -q "<failure" "$report" 2> /dev/null; then
    rm -f "$report"
  fi
  echo "the batch ended with status $status"
  tail -n 20 "$report.log"
fi
exit 0
