#!/bin/sh
# test-check.sh REPORT SUITE TEST PROGRAM: one test's verdict from its batch's
# XML report (cmake/TestBatches.cmake). The report decides: a test it shows
# as failed fails, with its output from the batch (a test that fails in its
# batch and passes alone depends on order or time, which must show). Only a
# test the report lacks, because the batch ended early (a crash, an abort, a
# sanitizer's report), runs again alone, and says so with the batch's last
# output.
report=$1
suite=$2
test=$3
program=$4
log=$report.log
verdict=missing
if [ -f "$report" ]; then
  verdict=$(awk -v s="$suite" -v t="$test" '
    BEGIN { v = "missing"; inside = 0 }
    !inside && /<testcase / && index($0, " name=\"" t "\"") && index($0, " classname=\"" s "\"") {
      if ($0 ~ /result="skipped"/) { v = "skipped"; exit }
      if ($0 !~ /status="run"/) exit
      v = "passed"
      if ($0 ~ /\/>[ \t]*$/) exit
      inside = 1
      next
    }
    inside && /<failure/ { v = "failed"; exit }
    inside && /<skipped/ { v = "skipped"; exit }
    inside && /<\/testcase>/ { exit }
    END { print v }' "$report")
fi
# This test's lines of the batch's output, from its start to its verdict (a parameterized test's
# verdict line goes on with ", where GetParam() = ...").
own_output() {
  [ -f "$log" ] && awk -v n="$suite.$test" '
    function verdict(mark, rest) {
      if (index($0, mark n) != 1) return 0
      rest = substr($0, length(mark n) + 1, 1)
      return rest == " " || rest == ","
    }
    index($0, "[ RUN      ] " n) == 1 && length($0) == length("[ RUN      ] " n) { on = 1 }
    on { print }
    on && (verdict("[       OK ] ") || verdict("[  FAILED  ] ") || verdict("[  SKIPPED ] ")) { exit }' "$log"
}
case $verdict in
  passed)
    echo "[       OK ] $suite.$test (in its batch)"
    exit 0 ;;
  skipped)
    # gtest's own lines ("file:line: Skipped", the message, "[  SKIPPED ]"), which the run's
    # summary groups by message.
    own_output
    echo "[  SKIPPED ] $suite.$test (in its batch)"
    exit 0 ;;
  failed)
    # CTest takes any skip marker in the output for a skip, over the status: a failed test's lines must
    # hold none.
    own_output | sed 's/^\[  SKIPPED \]/[  skipped ]/'
    echo "[  FAILED  ] $suite.$test failed in its batch ($report)"
    exit 1 ;;
esac
echo "[ RERUN    ] $suite.$test: its batch's report holds no verdict of it (the batch ended early or failed"
echo "outside any test); it runs again alone."
echo "The batch's last output ($log):"
if [ -f "$log" ]; then tail -n 30 "$log"; else echo "(none: the batch did not run)"; fi
echo "[ RERUN    ] $suite.$test alone:"
exec "$program" "--gtest_filter=$suite.$test"
