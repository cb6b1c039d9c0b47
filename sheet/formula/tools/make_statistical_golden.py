#!/usr/bin/python3
"""Makes the expected values of the statistical functions' table (tests/golden/statistical.tsv).

The table lists input cells and formula cases:

    # a comment
    @A1<TAB>value                   an input cell: a number, "text", TRUE, FALSE, an error name
    =FORMULA                        a case, compared with Gnumeric's value
    =FORMULA<TAB>value<TAB>why      a case where the engine deliberately gives value instead

The script writes the inputs and the cases into a workbook with openpyxl, lets Gnumeric
recalculate it (ssconvert --recalc), reads the values back with full precision and writes
tests/golden/statistical.expected:

    @A1<TAB>kind<TAB>value
    formula<TAB>gnumeric kind<TAB>gnumeric value<TAB>engine kind<TAB>engine value<TAB>why

with kinds n (number), s (text), b (boolean), e (error name) and 0 (empty). The tests read only the
.expected file; Gnumeric is needed only to remake it.
"""
import os
import subprocess
import sys
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "..", "tests", "golden")
FAMILY = "statistical"
CASE_COLUMN = "H"

# openpyxl cannot store an error constant; a formula that gives it does.
ERROR_FORMULAS = {
    "#N/A": "=NA()",
    "#DIV/0!": "=1/0",
    "#VALUE!": '=1+"a"',
    "#NUM!": "=SQRT(-1)",
    "#REF!": "=INDEX(A1,2,2)",
    "#NAME?": "=NOSUCHNAME()",
    "#NULL!": "=A1 B2",
}


def parse_value(text):
    if text == "":
        return ("0", "")
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return ("s", text[1:-1])
    if text in ("TRUE", "FALSE"):
        return ("b", text)
    if text.startswith("#"):
        return ("e", text)
    return ("n", repr(float(text)))


def read_table(path):
    inputs, cases = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if fields[0].startswith("@"):
                inputs.append((fields[0][1:], fields[1] if len(fields) > 1 else ""))
            elif fields[0].startswith("="):
                engine = parse_value(fields[1]) if len(fields) > 1 else None
                why = fields[2] if len(fields) > 2 else ""
                if engine and not why:
                    sys.exit("%s:%d: a deliberate difference needs its reason" % (path, number))
                cases.append((fields[0], engine, why))
            else:
                sys.exit("%s:%d: unreadable line" % (path, number))
    return inputs, cases


def cell_of(value):
    kind, v = parse_value(value)
    if kind == "s":
        return v
    if kind == "b":
        return v == "TRUE"
    if kind == "e":
        return ERROR_FORMULAS[v]
    if kind == "n":
        f = float(v)
        return int(f) if f.is_integer() and abs(f) < 2**31 else f
    return None


def result_of(cell):
    v = cell.value
    if v is None:
        return ("0", "")
    if cell.data_type == "e" or (isinstance(v, str) and v in ERROR_FORMULAS):
        return ("e", v)
    if isinstance(v, bool):
        return ("b", "TRUE" if v else "FALSE")
    if isinstance(v, (int, float)):
        return ("n", repr(float(v)))
    return ("s", str(v))


def main():
    inputs, cases = read_table(os.path.join(GOLDEN, FAMILY + ".tsv"))
    wb = openpyxl.Workbook()
    ws = wb.active
    for ref, value in inputs:
        ws[ref] = cell_of(value)
    for i, (formula, _, _) in enumerate(cases, 1):
        ws["%s%d" % (CASE_COLUMN, i)] = formula
    with tempfile.TemporaryDirectory() as tmp:
        source, recalculated = os.path.join(tmp, "in.xlsx"), os.path.join(tmp, "out.xlsx")
        wb.save(source)
        subprocess.run(["ssconvert", "--recalc", source, recalculated], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        back = openpyxl.load_workbook(recalculated, data_only=True).active
        results = [result_of(back["%s%d" % (CASE_COLUMN, i)]) for i in range(1, len(cases) + 1)]
    with open(os.path.join(GOLDEN, FAMILY + ".expected"), "w", encoding="utf-8") as f:
        f.write("# Made by tools/make_statistical_golden.py from %s.tsv with Gnumeric; do not edit.\n" % FAMILY)
        for ref, value in inputs:
            kind, v = parse_value(value)
            f.write("@%s\t%s\t%s\n" % (ref, kind, v))
        for (formula, engine, why), gnumeric in zip(cases, results):
            engine = engine or gnumeric
            f.write("%s\t%s\t%s\t%s\t%s\t%s\n" % (formula, gnumeric[0], gnumeric[1], engine[0], engine[1], why))
    print("%s: %d cases, %d deliberate differences" % (FAMILY, len(cases), sum(1 for c in cases if c[1])))


if __name__ == "__main__":
    main()
