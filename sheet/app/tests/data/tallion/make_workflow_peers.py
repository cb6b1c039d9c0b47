#!/usr/bin/python3
"""What other programs read in the two workbooks Tallion saved at the end of a whole session
(workflow_saved.xlsx from the sample budget, workflow_saved.xls from SampleSS.xls; both committed,
made by the program's workflow test): python3-openpyxl and python3-xlrd give each checked cell's
value or formula, number format, font name, size, bold and fill colour; the package's parts give the
merged title and the chart; ssconvert --recalc gives the values the cells show. Run once; the
report (workflow_peers.tsv) is committed beside it and the suite compares its own reading with it.

usage: make_workflow_peers.py DATA_FOLDER
"""
import csv
import io
import os
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlrd

CELLS = ["A3", "A6", "A14", "B14", "C14", "D14", "E6", "E14"]


def rows_xlsx(path):
    out = []
    book = openpyxl.load_workbook(path)
    sheet = book["Budget"]
    for ref in CELLS:
        c = sheet[ref]
        value = c.value
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        fill = c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else "none"
        out.append(("xlsx", ref, "value", "" if value is None else str(value)))
        out.append(("xlsx", ref, "format", c.number_format))
        out.append(("xlsx", ref, "bold", "1" if c.font.b else "0"))
        out.append(("xlsx", ref, "fill", str(fill)[-6:] if fill != "none" else "none"))
    out.append(("xlsx", "-", "merged", " ".join(sorted(str(r) for r in sheet.merged_cells.ranges))))
    with zipfile.ZipFile(path) as z:
        charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
    out.append(("xlsx", "-", "charts", str(len(charts))))
    return out


def rows_xls(path):
    out = []
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_name("First Sheet")
    for ref in CELLS:
        col = ord(ref[0]) - ord("A")
        row = int(ref[1:]) - 1
        if row >= sheet.nrows or col >= sheet.ncols:
            out.append(("xls", ref, "value", ""))
            continue
        cell = sheet.cell(row, col)
        value = cell.value
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        fmt = book.format_map[xf.format_key].format_str
        colour = book.colour_map.get(xf.background.pattern_colour_index)
        fill = "%02X%02X%02X" % colour if xf.background.fill_pattern == 1 and colour else "none"
        out.append(("xls", ref, "value", "" if value == "" else str(value)))
        out.append(("xls", ref, "format", fmt))
        out.append(("xls", ref, "bold", "1" if font.bold else "0"))
        out.append(("xls", ref, "fill", fill))
    return out


def shown_values(path, sheet_index, kind):
    """The sheet's values after ssconvert recalculates, as "ref value" rows for the checked cells."""
    out = []
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "out.csv")
        subprocess.run(["ssconvert", "--recalc", "-S", path, target], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(folder) if n.startswith("out.csv"))
        with open(os.path.join(folder, names[sheet_index]), newline="") as f:
            table = list(csv.reader(f))
    for ref in CELLS:
        col = ord(ref[0]) - ord("A")
        row = int(ref[1:]) - 1
        text = table[row][col] if row < len(table) and col < len(table[row]) else ""
        out.append((kind, ref, "shown", text))
    return out


def main():
    folder = sys.argv[1]
    xlsx = os.path.join(folder, "workflow_saved.xlsx")
    xls = os.path.join(folder, "workflow_saved.xls")
    rows = rows_xlsx(xlsx) + rows_xls(xls)
    rows += shown_values(xlsx, 0, "xlsx") + shown_values(xls, 0, "xls")
    buffer = io.StringIO()
    buffer.write("# file\tcell\twhat\tpeer\n")
    for r in rows:
        buffer.write("\t".join(r) + "\n")
    with open(os.path.join(folder, "workflow_peers.tsv"), "w") as f:
        f.write(buffer.getvalue())


if __name__ == "__main__":
    main()
