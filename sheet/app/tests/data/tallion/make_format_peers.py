#!/usr/bin/python3
"""What python3-openpyxl and python3-xlrd read in the cells Tallion formatted through its formatting
dialog and saved: format_saved.xlsx and format_saved.xls are formats.xlsx and formats.xls after
B3 was given, with one OK, Courier 14 bold italic underlined, unlocked, red text, centred and the
Currency format (committed, made by the program as TallionFormatTest does). For B2 and B3: the
number-format code, font name, size, bold, italic, underline, text colour, fill colour, horizontal
alignment and locked. Run once; the report (format_peers.tsv) is committed beside it and the suite
compares its own reading with it.

usage: make_format_peers.py DATA_FOLDER
"""
import os
import sys

import openpyxl
import xlrd

CELLS = ["B2", "B3"]


def hex6(value):
    return str(value)[-6:].upper() if value else "none"


def rows_xlsx(path):
    out = []
    sheet = openpyxl.load_workbook(path)["Formats"]
    for ref in CELLS:
        c = sheet[ref]
        fill = c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else None
        colour = c.font.color.rgb if c.font.color is not None and c.font.color.type == "rgb" else None
        out += [("xlsx", ref, "format", c.number_format), ("xlsx", ref, "font", c.font.name),
                ("xlsx", ref, "size", "%g" % c.font.sz), ("xlsx", ref, "bold", "1" if c.font.b else "0"),
                ("xlsx", ref, "italic", "1" if c.font.i else "0"),
                ("xlsx", ref, "underline", "1" if c.font.u else "0"), ("xlsx", ref, "colour", hex6(colour)),
                ("xlsx", ref, "fill", hex6(fill)), ("xlsx", ref, "align", c.alignment.horizontal or "general"),
                ("xlsx", ref, "locked", "1" if c.protection.locked else "0")]
    return out


def rows_xls(path):
    out = []
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_name("Formats")
    aligns = {0: "general", 1: "left", 2: "center", 3: "right"}
    for ref in CELLS:
        cell = sheet.cell(int(ref[1:]) - 1, ord(ref[0]) - ord("A"))
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        colour = book.colour_map.get(font.colour_index)
        fill = book.colour_map.get(xf.background.pattern_colour_index) if xf.background.fill_pattern == 1 else None
        out += [("xls", ref, "format", book.format_map[xf.format_key].format_str), ("xls", ref, "font", font.name),
                ("xls", ref, "size", "%g" % (font.height / 20)), ("xls", ref, "bold", "1" if font.bold else "0"),
                ("xls", ref, "italic", "1" if font.italic else "0"),
                ("xls", ref, "underline", "1" if font.underline_type else "0"),
                ("xls", ref, "colour", "%02X%02X%02X" % colour if colour else "none"),
                ("xls", ref, "fill", "%02X%02X%02X" % fill if fill else "none"),
                ("xls", ref, "align", aligns.get(xf.alignment.hor_align, "other")),
                ("xls", ref, "locked", "1" if xf.protection.cell_locked else "0")]
    return out


def main():
    folder = sys.argv[1]
    rows = rows_xlsx(os.path.join(folder, "format_saved.xlsx")) + rows_xls(os.path.join(folder, "format_saved.xls"))
    with open(os.path.join(folder, "format_peers.tsv"), "w") as f:
        f.write("# file\tcell\twhat\tpeer (make_format_peers.py: openpyxl for .xlsx, xlrd for .xls)\n")
        for r in rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
