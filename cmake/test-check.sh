#!/bin/sh
# test-check.sh REPORT SUITE TEST PROGRAM: one test's verdict from its batch's
# XML report (cmake/TestBatches.cmake). A test the report does not show as
# passed or skipped runs again alone; that run's output and status decide.
report=$1
suite=$2
test=$3
program=$4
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
  case $verdict in
    passed)
      echo "[       OK ] $suite.$test (in its batch)"
      exit 0 ;;
    skipped)
      echo "[  SKIPPED ] $suite.$test (in its batch)"
      exit 0 ;;
  esac
fi
echo "$suite.$test did not pass in its batch (or the batch ended early): it runs alone"
exec "$program" "--gtest_filter=$suite.$test"
