#!/usr/bin/python3
"""Makes the expected values of the worksheet-function golden tables.

Each family table (tests/golden/<family>.tsv) lists input cells and formula cases:

    # a comment                     (also: a line "#!date1904" puts the workbook in the 1904 system)
    @A1<TAB>value                   an input cell: a number, "text", TRUE, FALSE, an error name, or empty
    @'Other sheet'!A1<TAB>value     an input cell on a second sheet of that name (one such name a table)
    =FORMULA                        a case, compared with Gnumeric's value
    =FORMULA<TAB>value<TAB>why      a case where the engine deliberately gives value instead

The script writes the inputs and the cases into a workbook with openpyxl, lets Gnumeric
recalculate it (ssconvert --recalc), reads the values back and writes tests/golden/<family>.expected:

    formula<TAB>gnumeric kind<TAB>gnumeric value<TAB>engine kind<TAB>engine value<TAB>why

With --libreoffice the workbook is also recalculated by LibreOffice (soffice --convert-to xlsx,
every formula recalculated on load) and each line gains two fields, its kind and value; the test
reads only the first six.

with kinds n (number), s (text), b (boolean), e (error name) and 0 (empty). The test suite reads
only the .expected files; Gnumeric is needed only to remake them.

Usage: make_golden.py [--libreoffice] [family ...]   (default: every table)
"""
import os
import subprocess
import sys
import tempfile

import datetime

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904, to_excel

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "..", "tests", "golden")
CASE_COLUMN = "H"

# Error values cannot be stored as constants by openpyxl: a formula that gives each one does.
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
    """A table value as (kind, value)."""
    if text == "":
        return ("0", "")
    if text.startswith('"') and text.endswith('"') and len(text) >= 2:
        return ("s", text[1:-1])
    if text in ("TRUE", "FALSE"):
        return ("b", text)
    if text.startswith("#"):
        return ("e", text)
    return ("n", repr(float(text)))


def read_table(path):
    inputs, cases, date1904 = [], [], False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#!date1904"):
                date1904 = True
                continue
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
    return inputs, cases, date1904


def split_ref(ref):
    """An input's sheet name (None for the cases' own sheet) and its cell."""
    if "!" not in ref:
        return None, ref
    sheet, cell = ref.rsplit("!", 1)
    if sheet.startswith("'") and sheet.endswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    return sheet, cell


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


def result_of(cell, epoch):
    v = cell.value
    # A date or time format makes openpyxl hand back a datetime: the serial is what was computed.
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        v = to_excel(v, epoch)
    if v is None:
        return ("0", "")
    if cell.data_type == "e" or (isinstance(v, str) and v in ERROR_FORMULAS):
        return ("e", v)
    if isinstance(v, bool):
        return ("b", "TRUE" if v else "FALSE")
    if isinstance(v, (int, float)):
        return ("n", repr(float(v)))
    return ("s", str(v))


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def libreoffice_results(source, tmp, count):
    """The cases' values as LibreOffice recalculates them."""
    out = os.path.join(tmp, "lo")
    os.makedirs(out, exist_ok=True)
    profile = "file://" + os.path.join(tmp, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", out, source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    book = openpyxl.load_workbook(os.path.join(out, os.path.basename(source)), data_only=True)
    back = book["Sheet1"]
    return [result_of(back["%s%d" % (CASE_COLUMN, i)], book.epoch) for i in range(1, count + 1)]


def make(family, libreoffice=False):
    inputs, cases, date1904 = read_table(os.path.join(GOLDEN, family + ".tsv"))
    wb = openpyxl.Workbook()
    if date1904:
        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    # The cases' sheet is named as the engine's test workbook names its first sheet.
    ws.title = "Sheet1"
    for ref, value in inputs:
        sheet, cell = split_ref(ref)
        target = ws
        if sheet:
            target = wb[sheet] if sheet in wb.sheetnames else wb.create_sheet(sheet)
        target[cell] = cell_of(value)
    for i, (formula, _, _) in enumerate(cases, 1):
        ws["%s%d" % (CASE_COLUMN, i)] = formula
        # A number format of the cell's own keeps Gnumeric from giving date results a date format,
        # so that every number comes back as the plain serial.
        ws["%s%d" % (CASE_COLUMN, i)].number_format = "0.00###############"
    with tempfile.TemporaryDirectory() as tmp:
        source, recalculated = os.path.join(tmp, "in.xlsx"), os.path.join(tmp, "out.xlsx")
        wb.save(source)
        subprocess.run(["ssconvert", "--recalc", source, recalculated], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        book = openpyxl.load_workbook(recalculated, data_only=True)
        back = book["Sheet1"]
        results = [result_of(back["%s%d" % (CASE_COLUMN, i)], book.epoch) for i in range(1, len(cases) + 1)]
        others = None
        if libreoffice:
            others = libreoffice_results(source, tmp, len(cases))
    out = os.path.join(GOLDEN, family + ".expected")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Made by tools/make_golden.py from %s.tsv with Gnumeric%s; do not edit.\n" %
                (family, " (and LibreOffice in the last two fields)" if libreoffice else ""))
        if date1904:
            f.write("#!date1904\n")
        for ref, value in inputs:
            kind, v = parse_value(value)
            f.write("@%s\t%s\t%s\n" % (ref, kind, escape(v)))
        for i, ((formula, engine, why), gnumeric) in enumerate(zip(cases, results)):
            engine = engine or gnumeric
            line = "%s\t%s\t%s\t%s\t%s\t%s" % (formula, gnumeric[0], escape(gnumeric[1]), engine[0],
                                                escape(engine[1]), why)
            if others:
                line += "\t%s\t%s" % (others[i][0], escape(others[i][1]))
            f.write(line + "\n")
    differing = sum(1 for (_, engine, _) in cases if engine)
    print("%s: %d cases, %d deliberate differences" % (family, len(cases), differing))


def main():
    args = sys.argv[1:]
    libreoffice = "--libreoffice" in args
    args = [a for a in args if a != "--libreoffice"]
    families = args or sorted(n[:-4] for n in os.listdir(GOLDEN) if n.endswith(".tsv"))
    for family in families:
        make(family, libreoffice)


if __name__ == "__main__":
    main()
