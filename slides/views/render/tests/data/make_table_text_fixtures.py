#!/usr/bin/python3
"""Writes the deck whose table cells turn their text a quarter: one row of three cells of 1200 x 2400 at
(400, 400), the first reading upwards (vert270) from the bottom, the second downwards (vert) from the top,
the third across as usual, each word set large in a light cell with a dark border (table-vertical.pptx).
The downward cell is anchored at the bottom of its turned frame, the cell's left: LibreOffice sets a
downward line at the cell's left whatever the anchor, where DrawingML's turned frame has its top at the
right, so only there do the two agree. Geometry in master units (576
per inch); the deck is 640 x 480 pixels at 9 master units each.
make_render_peers.py table-*.pptx draws LibreOffice's page of it once.

    /usr/bin/python3 slides/views/render/tests/data/make_table_text_fixtures.py
"""
import os

from make_colour_fixtures import frame, solid
from make_render_fixtures import HERE, emu, write_pptx

# (direction, anchor, word, fill) per cell, left to right; None leaves the cell across, or at the top.
CELLS = [("vert270", None, "Upward", "DDE6F0"), ("vert", "b", "Downward", "F0E6DD"),
         (None, None, "Across", "E6F0DD")]


def colour(rgb):
    return f'<a:srgbClr val="{rgb}"/>'


def vertical_deck():
    cols = "".join(f'<a:gridCol w="{emu(1200)}"/>' for _ in CELLS)
    line = solid(colour("404040"))
    borders = "".join(f'<a:{e} w="12700">{line}</a:{e}>' for e in ("lnL", "lnR", "lnT", "lnB"))
    cells = ""
    for direction, anchor, word, fill in CELLS:
        run = (f'<a:r><a:rPr lang="en-US" sz="2800" b="1">{solid(colour("000000"))}'
               f'<a:latin typeface="Liberation Sans"/></a:rPr><a:t>{word}</a:t></a:r>')
        vert = (f' vert="{direction}"' if direction else "") + (f' anchor="{anchor}"' if anchor else "")
        cells += (f'<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>{run}</a:p></a:txBody>'
                  f'<a:tcPr{vert}>{borders}{solid(colour(fill))}</a:tcPr></a:tc>')
    rows = f'<a:tr h="{emu(2400)}">{cells}</a:tr>'
    table = frame(2, "t2", 400, 400, 1200 * len(CELLS), 2400,
                  "http://schemas.openxmlformats.org/drawingml/2006/table",
                  f'<a:tbl><a:tblPr/><a:tblGrid>{cols}</a:tblGrid>{rows}</a:tbl>')
    write_pptx(os.path.join(HERE, "table-vertical.pptx"), [], {}, tree=table)


if __name__ == "__main__":
    vertical_deck()
