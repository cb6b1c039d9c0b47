#!/usr/bin/python3
"""Makes the workbooks of the .xls and .xlsx open benchmarks with Gnumeric's ssconvert: 65,000 rows
by 30 columns of integers, decimals and words (xls-bench-65000x30.xls), and the same with every
text distinct (xls-bench-65000x30-distinct.xls); each also as an Open XML workbook (.xlsx, the same
name). Gnumeric also writes formatted blank cells below the data down to the sheet's last row, so
no row can be inserted above them; the same rows written by LibreOffice headless, which writes only
the used cells, are xls-bench-65000x30-lo.xls. A workbook already in the folder is kept.
Usage: make_bench_workbooks.py OUTPUT_FOLDER"""
import csv
import os
import random
import shutil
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


def write_csv(path, distinct):
    with open(path, "w", newline="") as f:
        csv.writer(f).writerows(rows(distinct))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for distinct, name in ((False, "xls-bench-65000x30.xls"), (True, "xls-bench-65000x30-distinct.xls")):
        if os.path.exists(os.path.join(out, name)) and os.path.exists(os.path.join(out, name + "x")):
            continue
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "data.csv")
            write_csv(source, distinct)
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", source,
                            os.path.join(out, name)], check=True, capture_output=True)
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", source,
                            os.path.join(out, name + "x")], check=True, capture_output=True)
    lo_name = "xls-bench-65000x30-lo.xls"
    if not os.path.exists(os.path.join(out, lo_name)) and shutil.which("soffice"):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "xls-bench-65000x30-lo.csv")
            write_csv(source, False)
            profile = os.path.join(tmp, "profile")
            subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                            "--infilter=CSV:44,34,76,1", "--convert-to", "xls:MS Excel 97", "--outdir", tmp,
                            source], check=True, capture_output=True, timeout=1800)
            shutil.move(os.path.join(tmp, lo_name), os.path.join(out, lo_name))


if __name__ == "__main__":
    main()
