#!/usr/bin/python3
"""Makes the side-by-side check's expected tables: each document of documents.tsv drawn by LibreOffice
(a PDF of its first page, then pdftoppm at 96 dots an inch, the programs' own screen resolution, or
for Folian at the width its fit-width zoom gives the page, for Vistrel at the width of its slide view's
slide) and cut into text lines by the same row profile of dark pixels the test applies to the programs'
screenshots.
Run once by hand, never by the tests; the tables it writes are committed:

    /usr/bin/python3 appshell/tests/sidebyside/make_expected.py BUILD_FOLDER

BUILD_FOLDER is a built tree (the samples are made at build time). Needs LibreOffice Writer, Calc and Impress,
python3-uno, pdftoppm (poppler-utils) and python3-pil; the tests need none of them. The PDFs Folian
is checked on are made here too (LibreOffice's PDF of the first page of a corpus document) and committed beside the tables; Folian's side of the peer is
pdftoppm's drawing of that same PDF.

Scribon wraps its text to the window, so LibreOffice lays the word documents out on a page exactly as
wide as Scribon's text area, with no margins, headers or footers. Tallion shows the sheet from its
top-left cell; LibreOffice prints it with no margins, headers or footers, and only the part of the page
as wide as Tallion's grid area is profiled. Vistrel shows a deck's first slide fitted to its screen's
width; LibreOffice's PDF of the first slide is drawn at that width.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

DPI = 96
# Scribon's text area on its 240-pixel screen: the window less its scroll bar and a small inset.
SCRIBON_TEXT_WIDTH = 220
# Tallion's grid area at 100 %: the screen less the row headings and the scroll bar.
TALLION_GRID_WIDTH = 187
# Folian's page at fit width: the view less its margins.
FOLIAN_PAGE_WIDTH = 230
# Vistrel's slide in its slide view: the whole 240-pixel screen wide.
VISTREL_SLIDE_WIDTH = 240

# The row profile, shared with the test (appshell/tests/sidebyside/SideBySideTest.cpp).
DARK = 160          # a pixel is dark when each of its channels is below this
LONG_ACROSS = 40    # longer dark runs across are rules, underlines and borders, not text
LONG_DOWN = 16      # longer dark runs down are borders
MIN_INK = 2         # a row with fewer dark pixels is blank
MIN_HEIGHT = 3      # a band lower than this is a speck


def line_boxes(image, x0, y0, x1, y1):
    """The text lines of the region: (top, bottom, left, right) each, bottom and right exclusive,
    relative to the region's top-left corner."""
    px = image.load()
    w, h = x1 - x0, y1 - y0
    dark = [[max(px[x0 + x, y0 + y][:3]) < DARK for x in range(w)] for y in range(h)]
    keep = [row[:] for row in dark]
    for y in range(h):
        x = 0
        while x < w:
            if dark[y][x]:
                e = x
                while e < w and dark[y][e]:
                    e += 1
                if e - x > LONG_ACROSS:
                    for k in range(x, e):
                        keep[y][k] = False
                x = e
            else:
                x += 1
    for x in range(w):
        y = 0
        while y < h:
            if dark[y][x]:
                e = y
                while e < h and dark[e][x]:
                    e += 1
                if e - y > LONG_DOWN:
                    for k in range(y, e):
                        keep[k][x] = False
                y = e
            else:
                y += 1
    lines = []
    y = 0
    while y < h:
        if sum(keep[y]) >= MIN_INK:
            top = y
            while y < h and sum(keep[y]) >= MIN_INK:
                y += 1
            if y - top >= MIN_HEIGHT:
                xs = [x for r in range(top, y) for x in range(w) if keep[r][x]]
                lines.append((top, y, min(xs), max(xs) + 1))
        else:
            y += 1
    return lines


def props(*pairs):
    from libreoffice_peer import prop
    return tuple(prop(n, v) for n, v in pairs)


def export_first_page(desktop, source, pdf, program):
    import uno
    from libreoffice_peer import prop
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                       props(("Hidden", True), ("ReadOnly", True)))
    if doc is None:
        raise RuntimeError("LibreOffice could not open " + source)
    try:
        # A deck's and a PDF's pages are drawn as they are; a text's and a sheet's pages are fitted first.
        paged = program in ("scribon", "tallion")
        styles = doc.getStyleFamilies().getByName("PageStyles") if paged else None
        for name in styles.getElementNames() if paged else ():
            style = styles.getByName(name)
            style.HeaderIsOn = False
            style.FooterIsOn = False
            style.TopMargin = 0
            style.LeftMargin = 0
            if program == "scribon":
                style.RightMargin = 0
                style.Width = round(SCRIBON_TEXT_WIDTH * 2540 / DPI)
            else:
                style.BottomMargin = 0
        calc = doc.supportsService("com.sun.star.sheet.SpreadsheetDocument")
        impress = doc.supportsService("com.sun.star.presentation.PresentationDocument")
        filt = "calc_pdf_Export" if calc else "impress_pdf_Export" if impress else "writer_pdf_Export"
        data = uno.Any("[]com.sun.star.beans.PropertyValue", (prop("PageRange", "1"),))
        doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", filt), prop("FilterData", data)))
    finally:
        doc.close(True)


def draw(pdf, png_base, program):
    width = {"folian": FOLIAN_PAGE_WIDTH, "vistrel": VISTREL_SLIDE_WIDTH}.get(program)
    scale = ["-scale-to-x", str(width), "-scale-to-y", "-1"] if width else ["-r", str(DPI)]
    subprocess.run(["pdftoppm"] + scale + ["-f", "1", "-l", "1", "-singlefile", "-png", pdf, png_base],
                   check=True)
    return Image.open(png_base + ".png").convert("RGB")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_expected.py BUILD_FOLDER")
    build = os.path.abspath(sys.argv[1])
    corpus = os.path.normpath(os.path.join(ROOT, "..", "shared", "corpus"))
    rows = [(l.rstrip("\n").split("\t") + [""])[:4] for l in open(os.path.join(HERE, "data", "documents.tsv"))
            if l.strip() and not l.startswith("#")]
    out = ["# The text lines of each document's first page as LibreOffice draws it at 96 dots an inch",
           "# (Folian's PDFs: as pdftoppm draws them at the width of Folian's fit-width page):",
           "# a 'size' row (the profiled width and height), then one row a line: top, bottom, left, right.",
           "# Made by make_expected.py; do not edit."]
    from libreoffice_peer import office
    with tempfile.TemporaryDirectory() as scratch, office(limit=900) as (_, desktop):
        for n, (program, key, where, made_from) in enumerate(rows):
            kind, rel = where.split(":", 1)
            png_base = os.path.join(scratch, "page%d" % n)
            if program == "folian":
                pdf = os.path.join(HERE, "data", rel) if kind == "data" else os.path.join(build, rel)
                if made_from and not os.path.exists(pdf):
                    export_first_page(desktop, os.path.join(corpus, made_from), pdf, program)
            else:
                source = os.path.join(corpus, rel) if kind == "corpus" else os.path.join(build, rel)
                pdf = os.path.join(scratch, "doc%d.pdf" % n)
                export_first_page(desktop, source, pdf, program)
            image = draw(pdf, png_base, program)
            if os.environ.get("SIDE_BY_SIDE_PAGES"):  # the drawn pages kept for a look
                image.save(os.path.join(os.environ["SIDE_BY_SIDE_PAGES"], key.replace("/", "_") + ".png"))
            width = min(image.width, TALLION_GRID_WIDTH) if program == "tallion" else image.width
            lines = line_boxes(image, 0, 0, width, image.height)
            out.append("%s\tsize\t%d\t%d" % (key, width, image.height))
            for i, (t, b, l, r) in enumerate(lines):
                out.append("%s\t%d\t%d\t%d\t%d\t%d" % (key, i, t, b, l, r))
            print("%s: %d lines" % (key, len(lines)))
    with open(os.path.join(HERE, "data", "expected.tsv"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
