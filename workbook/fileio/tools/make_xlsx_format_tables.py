#!/usr/bin/python3
"""Writes the cell formats of the corpus .xlsx/.xlsm files that open, as python3-openpyxl reads
them, in the form of `sheet_dump --formats`: one TSV per workbook in tests/data/xlsx_formats/
(sheet, A1 reference, font name, size, bold, italic, underline, strike, font colour, fill pattern,
fill colour, horizontal, vertical, wrap, indent, rotation). A cell whose formats equal the
workbook's first cell format is left out: the line "*\t*" holds those. A field the script cannot
know without computing it the way a program would (a theme colour with a tint, an indexed colour
of a workbook with its own palette, the system colours), and every field of a cell that a merged
range covers (openpyxl does not read their formats), is "*" and is not compared.

With the path of a built sheet_dump it also lists the fields where the program differs, each with
its reason found by rule, in tests/data/xlsx_format_differences.tsv; the test compares the rest.

Run from the project root:
  /usr/bin/python3 workbook/fileio/tools/make_xlsx_format_tables.py [BUILD/bin/sheet_dump]"""
import os
import re
import subprocess
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.styles.colors import COLOR_INDEX
from openpyxl.styles.fills import GradientFill
from corpus_tables import CORPUS, DATA, XLSX_CODES, escape, opening_workbooks

OUT = os.path.join(DATA, "xlsx_formats")
FIELDS = ["font", "size", "bold", "italic", "underline", "strike", "color", "pattern", "fill", "horizontal",
          "vertical", "wrap", "indent", "rotation"]
DRAWING = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
SCHEME = ["lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
          "hlink", "folHlink"]


def theme_colors(path):
    """The theme's scheme colours in the order cells index them (light 1 and dark 1 first)."""
    try:
        with zipfile.ZipFile(path) as z:
            names = [n for n in z.namelist() if re.match(r"xl/theme/theme\d*\.xml$", n)]
            if not names:
                return None
            root = ET.fromstring(z.read(sorted(names)[0]))
    except (zipfile.BadZipFile, ET.ParseError, KeyError):
        return None
    scheme = root.find(".//" + DRAWING + "clrScheme")
    if scheme is None:
        return None
    out = {}
    for child in scheme:
        tag = child.tag.replace(DRAWING, "")
        for value in child:
            if value.tag == DRAWING + "srgbClr":
                out[tag] = value.get("val", "").upper()
            elif value.tag == DRAWING + "sysClr":
                out[tag] = (value.get("lastClr") or "").upper()
    return [out.get(name) for name in SCHEME]


def color(c, theme, own_palette, default):
    if c is None:
        return default
    if c.type == "rgb" and isinstance(c.rgb, str):
        return c.rgb[-6:].upper()
    if c.type == "indexed":
        if own_palette or c.indexed >= len(COLOR_INDEX) or c.indexed >= 64:
            return "*"
        return COLOR_INDEX[c.indexed][-6:].upper()
    if c.type == "theme" and not c.tint and theme and c.theme < len(theme) and theme[c.theme]:
        return theme[c.theme]
    return "*"


def size(value):
    if value is None:
        return "*"
    v = float(value)
    return "%d" % v if v == int(v) else repr(v)


def formats(cell, theme, own_palette):
    f = cell.font
    fill = cell.fill
    a = cell.alignment
    if isinstance(fill, GradientFill):
        pattern, fill_color = "gradient", "*"
    else:
        pattern = fill.patternType or "none"
        fill_color = "" if pattern == "none" else color(fill.fgColor, theme, own_palette, "000000")
    horizontal = a.horizontal if a.horizontal and a.horizontal != "general" else ""
    return [escape(f.name or ""), size(f.sz), "1" if f.b else "0", "1" if f.i else "0", f.u or "none",
            "1" if f.strike else "0", color(f.color, theme, own_palette, "000000"), pattern, fill_color,
            horizontal, a.vertical or "", "1" if a.wrap_text else "0", "%d" % int(a.indent or 0),
            "%d" % int(a.textRotation or 0)]


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(path)
    theme = theme_colors(path)
    own_palette = bool(getattr(book, "_colors", None))
    # A cell made afresh has the workbook's first cell format.
    scratch = book.create_sheet("scratch of the script")
    default = formats(scratch.cell(row=1, column=1), theme, own_palette)
    book.remove(scratch)
    lines = []
    for sheet in book.worksheets:
        for (row, column), cell in sorted(sheet._cells.items()):
            # openpyxl gives the cells a merged range covers no formats of their own.
            values = ["*"] * len(FIELDS) if type(cell).__name__ == "MergedCell" else formats(cell, theme, own_palette)
            if values != default:
                lines.append("\t".join([escape(sheet.title), cell.coordinate] + values))
    return ["\t".join(["*", "*"] + default)] + lines


def table(text):
    out = {}
    for line in text.splitlines():
        f = line.split("\t")
        out[(f[0], f[1])] = f[2:]
    return out


def foreign_styles(path):
    """The styles part is in the namespace of the 2006 beta format or of the Strict form, which
    openpyxl does not read."""
    try:
        with zipfile.ZipFile(path) as z:
            head = z.read("xl/styles.xml")[:400]
    except (zipfile.BadZipFile, KeyError):
        return False
    return b"spreadsheetml/2006/5/main" in head or b"purl.oclc.org/ooxml/spreadsheetml/main" in head


def reason(field, ours, theirs, beta=False):
    if beta:
        return "the styles part is in the 2006 beta or the Strict namespace: openpyxl shows its defaults"
    if field == "pattern" and theirs[7] == "gradient":
        return "a gradient fill is kept as a placeholder without a pattern"
    if field == "fill" and ours[7] != theirs[7]:
        return "follows the fill pattern's difference"
    if field == "size" and "." in theirs[1] and ours[1] == theirs[1].split(".")[0]:
        return "a font size with a fraction is held in whole points"
    return "the program shows another %s" % field


def differences(dump_path):
    out = ["# workbook\tsheet\tcell\tfield\tours\topenpyxl\treason"]
    # The reasons the list accepts stay as its header states them: the test fails a line whose
    # reason is not among them, so a new reason is a deliberate edit of the header.
    if os.path.exists(os.path.join(DATA, "xlsx_format_differences.tsv")):
        with open(os.path.join(DATA, "xlsx_format_differences.tsv"), encoding="utf-8") as old:
            out += [l.rstrip("\n") for l in old if l.startswith("# reason") or l.startswith("# The reasons")]
    for path in opening_workbooks(XLSX_CODES):
        name = path.replace("/", "__") + ".tsv"
        if not os.path.exists(os.path.join(OUT, name)):
            continue
        theirs = table(open(os.path.join(OUT, name), encoding="utf-8").read())
        default = theirs.pop(("*", "*"))
        result = subprocess.run([dump_path, "--formats", os.path.join(CORPUS, path)], capture_output=True, check=True)
        ours = table(result.stdout.decode("utf-8"))
        beta = foreign_styles(os.path.join(CORPUS, path))
        for key, mine in sorted(ours.items()):
            expected = theirs.get(key, default)
            for i, field in enumerate(FIELDS):
                if expected[i] == "*" or mine[i] == expected[i]:
                    continue
                out.append("\t".join([path, key[0], key[1], field, mine[i], expected[i],
                                      reason(field, mine, expected, beta)]))
    with open(os.path.join(DATA, "xlsx_format_differences.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) > 1:
        differences(sys.argv[1])
        return
    os.makedirs(OUT, exist_ok=True)
    for path in opening_workbooks(XLSX_CODES):
        try:
            lines = dump(os.path.join(CORPUS, path))
        except Exception as error:  # a workbook openpyxl cannot read has no table
            print("skipped", path, error)
            continue
        with open(os.path.join(OUT, path.replace("/", "__") + ".tsv"), "w", encoding="utf-8") as out:
            out.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
