#!/bin/sh
# The last lines of a test run (cmake/test-summary.py) from a small CTest JUnit report: the counts
# line, the skips grouped by reason, the reruns named, the batch runners left out, and a corpus
# skip failing the run in CI when the corpus is there.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$work/corpus"
cat > "$work/report.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="7" failures="1" disabled="0" skipped="3">
	<testcase name="A.Passes" classname="A.Passes" time="0.1" status="run">
		<system-out>[       OK ] A.Passes (in its batch)
</system-out>
	</testcase>
	<testcase name="A.Fails" classname="A.Fails" time="0.1" status="fail">
		<failure message=""/>
		<system-out>[  FAILED  ] A.Fails failed in its batch</system-out>
	</testcase>
	<testcase name="A.NoCorpus" classname="A.NoCorpus" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] A.NoCorpus
a.cpp:3: Skipped
no corpus

[  SKIPPED ] A.NoCorpus (0 ms)
</system-out>
	</testcase>
	<testcase name="A.NoCorpusEither" classname="A.NoCorpusEither" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] A.NoCorpusEither
b.cpp:9: Skipped
no corpus

[  SKIPPED ] A.NoCorpusEither (0 ms)
</system-out>
	</testcase>
	<testcase name="A.NoFonts" classname="A.NoFonts" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>c.cpp:1: Skipped
the private fonts were not built
[  SKIPPED ] A.NoFonts (0 ms)
</system-out>
	</testcase>
	<testcase name="A.Rerun" classname="A.Rerun" time="0.1" status="run">
		<system-out>[ RERUN    ] A.Rerun: its batch's report holds no verdict of it
[       OK ] A.Rerun (1 ms)
</system-out>
	</testcase>
	<testcase name="ATests.Batch1" classname="ATests.Batch1" time="0.1" status="run">
		<system-out></system-out>
	</testcase>
</testsuite>
XML
out=$(CI= python3 "$here/test-summary.py" "$work/report.xml" --corpus "$work/corpus")
status=$?
[ "$status" -eq 1 ] || fail "a failed test must fail the summary (status $status)"
last=$(printf '%s\n' "$out" | tail -n 1)
[ "$last" = "2 passed, 1 failed, 3 skipped" ] || fail "the last line: '$last'"
for text in "      2  no corpus  [A.NoCorpus, A.NoCorpusEither]" "      1  the private fonts were not built  [A.NoFonts]" \
            "Ran again alone" "  A.Rerun" "Failed (1):" "  A.Fails"; do
  case $out in *"$text"*) ;; *) fail "the summary lacks '$text': $out" ;; esac
done
case $out in *Batch1*) fail "a batch runner is no test of its own: $out" ;; esac
# In CI with the corpus there, a corpus skip fails the run; without the corpus it stays a skip.
sed '/name="A.Fails"/,/<\/testcase>/d' "$work/report.xml" > "$work/clean.xml"
CI= python3 "$here/test-summary.py" "$work/clean.xml" --corpus "$work/corpus" > /dev/null \
  || fail "without CI, skips for want of the corpus do not fail the run"
out=$(CI=true python3 "$here/test-summary.py" "$work/clean.xml" --corpus "$work/corpus")
[ $? -eq 1 ] || fail "in CI with the corpus there, a corpus skip must fail the run: $out"
case $out in *"although it is there"*A.NoCorpus*) ;; *) fail "the corpus skips are not named: $out" ;; esac
# A skip whose reason only names a corpus file is a skip of its own, never a want of the corpus.
sed -e '/name="A.NoCorpus"/,/<\/testcase>/d' -e '/name="A.NoCorpusEither"/,/<\/testcase>/d' \
    -e 's|the private fonts were not built|the project does not open corpus/encrypted/password.xls|' \
    "$work/clean.xml" > "$work/named.xml"
out=$(CI=true python3 "$here/test-summary.py" "$work/named.xml" --corpus "$work/corpus")
[ $? -eq 0 ] || fail "a skip naming a corpus file must not fail the run in CI: $out"
CI=true python3 "$here/test-summary.py" "$work/clean.xml" --corpus "$work/missing" > /dev/null \
  || fail "in CI without the corpus, its skips do not fail the run"
[ "$failures" -eq 0 ] && echo "test-summary: all cases passed"
exit "$failures"
