#!/usr/bin/env python3
"""The last lines of a test run, from CTest's JUnit report (ctest --output-junit): the tests that
failed, the tests that ran again alone because their batch ended early, the skips grouped by their
reason (GoogleTest's skip message), and one line "N passed, N failed, N skipped".

The batch runners (NAME.BatchN, cmake/TestBatches.cmake) are not tests of their own and are not
counted. With CI set and the shared corpus beside the tree (--corpus DIR names it), a test skipped
for a reason that names the corpus fails the run: there every corpus file must be there.

Usage: test-summary.py REPORT.xml [--corpus DIR]; exits 1 when a test failed or a corpus test was
skipped in CI, 2 when the report cannot be read."""

import os
import re
import sys
import xml.etree.ElementTree as ET

BATCH = re.compile(r"\.Batch\d+$")
# GoogleTest's skip line: "file:line: Skipped", the message on the lines after it.
SKIP_LINE = re.compile(r"(^|: )Skipped$")
# A reason saying the corpus is wanting ("no corpus", "corpus missing"); a reason that merely names a
# corpus file ("the project does not open corpus/x.xls") is a skip of its own.
CORPUS_WANTING = re.compile(r"\bno corpus\b|\bcorpus (is )?(not present|missing|absent|not found)|corpus is empty",
                            re.IGNORECASE)


def read_report(path):
    with open(path, "rb") as f:
        data = f.read().decode("utf-8", "replace")
    # Test output may hold control characters, which XML does not allow.
    data = re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", "?", data)
    return ET.fromstring(data)


def skip_reason(output):
    """The message of the first GoogleTest skip in a test's output, on one line."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if SKIP_LINE.search(line.strip()):
            message = []
            for follow in lines[i + 1:]:
                if follow.startswith("[  SKIPPED ]") or follow.startswith("[       OK ]"):
                    break
                if follow.strip():
                    message.append(follow.strip())
            return " ".join(message) or "(no message)"
    return "(no message)"


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    corpus = None
    if "--corpus" in argv:
        corpus = argv[argv.index("--corpus") + 1]
    try:
        root = read_report(argv[1])
    except (OSError, ET.ParseError) as e:
        print(f"test-summary: the report {argv[1]} cannot be read: {e}")
        return 2
    passed, failed, skipped, reruns = [], [], {}, []
    for case in root.iter("testcase"):
        name = case.get("name", "")
        if BATCH.search(name):
            continue
        out = case.find("system-out")
        output = out.text if out is not None and out.text else ""
        if "[ RERUN    ]" in output:
            reruns.append(name)
        status = case.get("status", "")
        if status == "fail" or case.find("failure") is not None:
            failed.append(name)
        elif status in ("notrun", "disabled") or case.find("skipped") is not None:
            skipped.setdefault(skip_reason(output), []).append(name)
        else:
            passed.append(name)
    skip_count = sum(len(v) for v in skipped.values())
    in_ci = bool(os.environ.get("CI"))
    corpus_skips = []
    if in_ci and corpus and os.path.isdir(corpus):
        for reason, names in skipped.items():
            if CORPUS_WANTING.search(reason):
                corpus_skips.extend(names)

    print("== Test summary ==")
    if failed:
        print(f"Failed ({len(failed)}):")
        for name in sorted(failed):
            print(f"  {name}")
    if reruns:
        print(f"Ran again alone, their batch having ended before their verdict ({len(reruns)}):")
        for name in sorted(reruns):
            print(f"  {name}")
    if corpus_skips:
        print(f"Skipped for want of the corpus although it is there and CI is set ({len(corpus_skips)}):")
        for name in sorted(corpus_skips):
            print(f"  {name}")
    if skipped:
        print(f"Skipped, by reason ({skip_count}):")
        for reason, names in sorted(skipped.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            shown = ", ".join(sorted(names)[:3]) + (", ..." if len(names) > 3 else "")
            print(f"  {len(names):5d}  {reason}  [{shown}]")
    print(f"{len(passed)} passed, {len(failed)} failed, {skip_count} skipped")
    return 1 if failed or corpus_skips else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
