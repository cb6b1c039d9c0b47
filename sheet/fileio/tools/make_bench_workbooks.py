#!/usr/bin/python3
"""Makes the workbooks of the .xls and .xlsx open benchmarks with Gnumeric's ssconvert: 65,000 rows
by 30 columns of integers, decimals and words (xls-bench-65000x30.xls), and the same with every
text distinct (xls-bench-65000x30-distinct.xls); each also as an Open XML workbook (.xlsx, the same
name). Usage: make_bench_workbooks.py OUTPUT_FOLDER"""
import csv
import os
import random
import subprocess
import sys
import tempfile

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]


def rows(distinct):
    rng = random.Random(65000)
    for r in range(65000):
        row = []
        for c in range(30):
            kind = c % 3
            if kind == 0:
                row.append(str(rng.randint(-100000, 100000)))
            elif kind == 1:
                row.append("%.2f" % (rng.random() * 1000))
            else:
                row.append("%s-%d-%d" % (WORDS[c % 10], r, c) if distinct else WORDS[rng.randint(0, 9)])
        yield row


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for distinct, name in ((False, "xls-bench-65000x30.xls"), (True, "xls-bench-65000x30-distinct.xls")):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "data.csv")
            with open(source, "w", newline="") as f:
                csv.writer(f).writerows(rows(distinct))
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", source,
                            os.path.join(out, name)], check=True, capture_output=True)
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", source,
                            os.path.join(out, name + "x")], check=True, capture_output=True)


if __name__ == "__main__":
    main()
