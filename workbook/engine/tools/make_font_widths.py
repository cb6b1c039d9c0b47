#!/usr/bin/python3
"""Writes the advance-width tables of the sheet's eight proportional width classes (serif and
sans serif in four styles) as C++ arrays in 1/2048 em, from the metric-compatible Liberation
faces. Usage: make_font_widths.py FONT_DIR OUTPUT"""
import sys
from fontTools.ttLib import TTFont

RANGES = [(0x0020, 0x01FF), (0x0259, 0x0259), (0x02C6, 0x0323), (0x037E, 0x03CE), (0x0401, 0x045F),
          (0x0490, 0x04E9), (0x1E80, 0x1EF9), (0x200C, 0x20AC), (0x2105, 0x215E), (0x2190, 0x21A8),
          (0x2202, 0x2265), (0x2302, 0x2321), (0x2500, 0x25E6), (0x263A, 0x266B), (0xE801, 0xE83A),
          (0xF001, 0xF031), (0xFB01, 0xFB02), (0xFFFC, 0xFFFC)]
# Class order: regular, bold, bold italic, italic for serif (0-3), then sans serif (4-7).
FACES = ["LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-BoldItalic",
         "LiberationSerif-Italic", "LiberationSans-Regular", "LiberationSans-Bold",
         "LiberationSans-BoldItalic", "LiberationSans-Italic"]


def widths(path):
    font = TTFont(path)
    scale = 2048.0 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    out = []
    for first, last in RANGES:
        for c in range(first, last + 1):
            glyph = cmap.get(c)
            out.append(int(round(hmtx[glyph][0] * scale)) if glyph else 0)
    return out


def main():
    font_dir, output = sys.argv[1], sys.argv[2]
    lines = ["// Made by make_font_widths.py from the Liberation faces; do not edit.", "#pragma once", ""]
    lines.append("constexpr FontWidthRange kFontWidthRanges[] = {")
    offset = 0
    for first, last in RANGES:
        lines.append("    {0x%04X, 0x%04X, %d}," % (first, last, offset))
        offset += last - first + 1
    lines.append("};")
    lines.append("constexpr unsigned kFontWidthTableSize = %d;" % offset)
    lines.append("constexpr uint16_t kFontWidthTables[8][%d] = {" % offset)
    for face in FACES:
        w = widths("%s/%s.ttf" % (font_dir, face))
        lines.append("    {" + ", ".join(str(x) for x in w) + "},")
    lines.append("};")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
