#!/bin/sh
# The verdicts a test reads from its batch's report (cmake/test-check.sh) and
# what the batch runner keeps of a report (cmake/test-batch.sh): first against
# a stand-in test program whose exit status and report are set per case, then
# against a real one (BatchSample.cpp, its path the first argument), whose
# batches hold a test that fails only after another ran before it, and a test
# that ends the process part way.
# Usage: test-batches.sh <BatchSample program>
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in program: run alone, it passes unless ALONE_STATUS says otherwise.
cat > "$work/program" <<'PROG'
#!/bin/sh
case "$1" in
  --gtest_filter=*) ;;
esac
for arg; do
  case $arg in --gtest_output=xml:*) [ -n "${BATCH_REPORT:-}" ] && cp "$BATCH_REPORT" "${arg#--gtest_output=xml:}" ;; esac
done
[ -n "${BATCH_OUTPUT:-}" ] && echo "$BATCH_OUTPUT"
echo "ran alone: $*"
exit "${ALONE_STATUS:-0}"
PROG
chmod +x "$work/program"

cat > "$work/report.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="5" failures="1" disabled="0" errors="0" time="0.1" name="AllTests">
  <testsuite name="Suite" tests="4" failures="1" disabled="0" skipped="1" errors="0" time="0.1">
    <testcase name="Passes" file="a.cpp" line="1" status="run" result="completed" time="0" classname="Suite" />
    <testcase name="Fails" file="a.cpp" line="2" status="run" result="completed" time="0" classname="Suite">
      <failure message="a.cpp:3&#x0A;Expected equality" type=""><![CDATA[a.cpp:3
Expected equality]]></failure>
    </testcase>
    <testcase name="Skips" file="a.cpp" line="4" status="run" result="skipped" time="0" classname="Suite">
      <skipped message="a.cpp:5&#x0A;no corpus"><![CDATA[a.cpp:5
no corpus]]></skipped>
    </testcase>
    <testcase name="HasProperties" file="a.cpp" line="6" status="run" result="completed" time="0" classname="Suite">
      <properties>
        <property name="Passes" value="1"/>
      </properties>
    </testcase>
  </testsuite>
  <testsuite name="Param/Suite" tests="1" failures="0" disabled="0" skipped="0" errors="0" time="0">
    <testcase name="Case/2" value_param="3" file="a.cpp" line="7" status="run" result="completed" time="0" classname="Param/Suite" />
  </testsuite>
</testsuites>
XML

# check SUITE TEST ALONE_STATUS EXPECTED_STATUS EXPECTED_TEXT
check() {
  out=$(ALONE_STATUS=$3 sh "$here/test-check.sh" "$work/report.xml" "$1" "$2" "$work/program" 2>&1)
  status=$?
  [ "$status" -eq "$4" ] || fail "$1.$2: status $status, expected $4 ($out)"
  case $out in *"$5"*) ;; *) fail "$1.$2: output lacks '$5': $out" ;; esac
}
# lacks TEXT: the last check's output must not hold TEXT.
lacks() { case $out in *"$1"*) fail "output holds '$1': $out" ;; esac; }
check Suite Passes 1 0 "[       OK ] Suite.Passes (in its batch)"
check Suite Fails 1 1 "[  FAILED  ] Suite.Fails failed in its batch"
lacks "ran alone"
check Suite Fails 0 1 "failed in its batch"  # it would pass alone: the batch's verdict still holds
lacks "ran alone"
check Suite Skips 1 0 "[  SKIPPED ] Suite.Skips"
check Suite HasProperties 1 0 "[       OK ]"
check Param/Suite Case/2 1 0 "[       OK ] Param/Suite.Case/2"
check Suite Case/2 1 1 "ran alone"          # same test name, other suite: not this test's verdict
check Suite Missing 1 1 "ran alone"         # not in the report (its batch crashed before it)
check Suite Missing 0 0 "[ RERUN    ] Suite.Missing"
check Suite Pass 1 1 "ran alone"            # a name that only begins like a passed one
# A failed parameterized test's verdict line goes on with its parameter; the lines of the tests after it
# (a skip among them) are not its own, and no skip marker may reach CTest, which would take it for a skip.
cp "$work/report.xml" "$work/param.xml"
sed -i 's|<testcase name="Case/2" value_param="3" file="a.cpp" line="7" status="run" result="completed" time="0" classname="Param/Suite" />|<testcase name="Case/2" value_param="3" file="a.cpp" line="7" status="run" result="completed" time="0" classname="Param/Suite">\n      <failure message="x" type=""/>\n    </testcase>|' "$work/param.xml"
printf '%s\n' "[ RUN      ] Param/Suite.Case/2" "a.cpp:7: Failure" \
  "[  FAILED  ] Param/Suite.Case/2, where GetParam() = 3 (1 ms)" "[ RUN      ] Suite.Skips" "a.cpp:5: Skipped" \
  "[  SKIPPED ] Suite.Skips (0 ms)" > "$work/param.xml.log"
out=$(ALONE_STATUS=0 sh "$here/test-check.sh" "$work/param.xml" Param/Suite Case/2 "$work/program" 2>&1)
[ $? -eq 1 ] || fail "a failed parameterized test must fail: $out"
case $out in *"where GetParam() = 3"*) ;; *) fail "the failed test's own lines are missing: $out" ;; esac
lacks "[  SKIPPED ]"
lacks "Suite.Skips"
rm -f "$work/gone.xml"
out=$(ALONE_STATUS=0 sh "$here/test-check.sh" "$work/gone.xml" Suite Passes "$work/program")
case $out in *"ran alone"*) ;; *) fail "no report: the test must run alone: $out" ;; esac

# The batch runner: a report with a failure is kept; a failed run whose report
# shows none (a leak found at exit) or whose output names a sanitizer loses it.
batch() { # STATUS OUTPUT REPORT EXPECT_KEPT
  rm -f "$work/batch.xml"
  ALONE_STATUS=$1 BATCH_OUTPUT=$2 BATCH_REPORT=$3 sh "$here/test-batch.sh" "$work/batch.xml" "$work/program" "Suite.*" > /dev/null
  [ $? -eq 0 ] || fail "the batch runner must always succeed"
  if [ -f "$work/batch.xml" ]; then kept=yes; else kept=no; fi
  [ "$kept" = "$4" ] || fail "batch status $1 output '$2': report kept $kept, expected $4"
}
grep -v "<failure\|Expected equality\|</failure>" "$work/report.xml" > "$work/clean.xml"
batch 0 "" "$work/report.xml" yes
batch 1 "" "$work/report.xml" yes
batch 1 "" "$work/clean.xml" no
batch 23 "==1==ERROR: LeakSanitizer: detected memory leaks" "$work/report.xml" no
batch 0 "" "$work/clean.xml" yes

# The real program. verdict BATCH TEST EXPECTED_STATUS TEXT...: the test's verdict from the batch's
# report must end with that status ("failed": any but 0), and its output hold every TEXT.
verdict() {
  out=$(sh "$here/test-check.sh" "$work/$1.xml" "${2%%.*}" "${2#*.}" "$sample" 2>&1)
  status=$?
  if [ "$3" = failed ]; then
    [ "$status" -ne 0 ] || fail "$2 in batch $1 must fail ($out)"
  else
    [ "$status" -eq "$3" ] || fail "$2 in batch $1: status $status, expected $3 ($out)"
  fi
  expected=$2
  shift 3
  for text; do
    case $out in *"$text"*) ;; *) fail "$expected: output lacks '$text': $out" ;; esac
  done
}
if [ -z "$sample" ] || [ ! -x "$sample" ]; then
  fail "the sample test program was not given or not built: '$sample'"
else
  # Alone, the order-dependent test passes; in the batch, after the test that leaves its state
  # behind, it fails, and that is its verdict.
  "$sample" --gtest_filter=Order.FailsAfterTheOther > "$work/alone.log" 2>&1 \
    || fail "Order.FailsAfterTheOther must pass alone: $(cat "$work/alone.log")"
  sh "$here/test-batch.sh" "$work/order.xml" "$sample" "Order.*" > /dev/null
  [ -f "$work/order.xml" ] || fail "the batch with a failing test must keep its report"
  verdict order Order.LeavesStateBehind 0 "[       OK ] Order.LeavesStateBehind (in its batch)"
  verdict order Order.FailsAfterTheOther failed "state left behind by an earlier test" \
    "[  FAILED  ] Order.FailsAfterTheOther failed in its batch"
  lacks "RERUN"
  verdict order Order.Skips 0 "nothing to look at here" "[  SKIPPED ] Order.Skips"
  # A batch that aborts part way: its report is gone, so each of its tests runs again alone, says
  # so and shows the batch's last output; the test at fault fails alone too, the other passes.
  sh "$here/test-batch.sh" "$work/abort.xml" "$sample" "Abort.*" > /dev/null
  [ -f "$work/abort.xml" ] && fail "an aborted batch leaves no report to read"
  verdict abort Abort.EndsTheProcess failed "[ RERUN    ] Abort.EndsTheProcess" \
    "[ RUN      ] Abort.EndsTheProcess"
  verdict abort Abort.PassesAfterwards 0 "[ RERUN    ] Abort.PassesAfterwards" \
    "The batch's last output" "[ RUN      ] Abort.EndsTheProcess" "[       OK ] Abort.PassesAfterwards"
fi

[ "$failures" -eq 0 ] && echo "test-batches: all cases passed"
exit "$failures"
