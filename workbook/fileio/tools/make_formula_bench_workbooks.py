#!/usr/bin/python3
"""Makes the formula workbooks of the open benchmarks: one sheet of ten columns, eight of numbers and
two of formulas (20 % of the cells), in sizes of 25,000 to 200,000 cells. Column I sums its row
(shared formulas, 500 rows each), column J keeps a running total over column I, so a recalculation
walks the whole sheet in order.
  formula-bench-N-bare.xlsx    written here, with no stored result (a writer that does not calculate)
  formula-bench-N.xlsx         the same re-saved by LibreOffice headless: every result stored
  formula-bench-N.xls          the same saved by LibreOffice as .xls: every result stored
A workbook already in the folder is kept; without LibreOffice only the bare ones are made.
Usage: make_formula_bench_workbooks.py OUTPUT_FOLDER [CELLS ...]"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

SIZES = [25000, 50000, 100000, 200000]

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>"""


def sheet_xml(cells):
    rng = random.Random(cells)
    rows = cells // 10
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
    for r in range(1, rows + 1):
        out.append('<row r="%d">' % r)
        for c in "ABCDEFGH":
            out.append('<c r="%s%d"><v>%d</v></c>' % (c, r, rng.randint(-1000, 1000)))
        # Column I as a writer that shares formulas writes it: one text per run of 500 rows.
        if (r - 1) % 500 == 0:
            last = min(r + 499, rows)
            out.append('<c r="I%d"><f t="shared" ref="I%d:I%d" si="%d">SUM(A%d:H%d)</f></c>'
                       % (r, r, last, (r - 1) // 500, r, r))
        else:
            out.append('<c r="I%d"><f t="shared" si="%d"/></c>' % (r, (r - 1) // 500))
        out.append('<c r="J%d"><f>%s</f></c>' % (r, "I1" if r == 1 else "J%d+I%d" % (r - 1, r)))
        out.append('</row>')
    out.append('</sheetData></worksheet>')
    return "".join(out)


def write_bare(path, cells):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(cells))


def convert(source, out, target, extension):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + tmp + "/p",
                        "--convert-to", target, "--outdir", tmp, source], check=True, capture_output=True)
        made = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + "." + extension)
        shutil.move(made, out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    sizes = [int(a) for a in sys.argv[2:]] or SIZES
    os.makedirs(folder, exist_ok=True)
    for cells in sizes:
        base = os.path.join(folder, "formula-bench-%d" % cells)
        if not os.path.exists(base + "-bare.xlsx"):
            write_bare(base + "-bare.xlsx", cells)
        if not shutil.which("soffice"):
            continue
        if not os.path.exists(base + ".xlsx"):
            convert(base + "-bare.xlsx", base + ".xlsx", "xlsx:Calc MS Excel 2007 XML", "xlsx")
        if not os.path.exists(base + ".xls"):
            convert(base + "-bare.xlsx", base + ".xls", "xls:MS Excel 97", "xls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
