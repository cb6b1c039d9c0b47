#!/usr/bin/python3
# Makes the layout's expected line tables with LibreOffice, once; the tests never need it.
#
# Writes ../data/lo_layout.twm, paragraphs in the test model's text format (Liberation Serif, Sans and
# Mono in whole points, the four alignments, mixed runs, no indents and no hyphenation), and for each text
# width W (200, 320 and 450 pixels at 96 dpi) the same paragraphs as a flat ODF document whose text is
# W x 72 / 96 points wide. soffice --headless turns each into PDF, mutool reads the lines
# back (mutool's structured text: each character's origin), and ../data/lo_layout_lines.tsv gets one row
# per line: width, paragraph, line, first word, x of the first word and the line's baseline (points, from
# the text's left edge and the page's top).
#
# Each paragraph starts with a marker word ("p00" ...) so that the lines can be given to their paragraphs.
#
# With the argument "tables" only the table fixtures are made: ../data/lo_tables.twm (tables of 3 to 6
# columns in Liberation faces) and ../data/lo_table_lines.tsv, each cell's lines as LibreOffice broke them.
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
WIDTHS = (200, 320, 450)
FONTS = ((0, "roman", "Liberation Serif"), (1, "swiss", "Liberation Sans"), (2, "modern", "Liberation Mono"))
SIZES = (8, 9, 10, 11, 12, 14)
ALIGN = ("start", "center", "end", "justify")
WORDS = ("the quick brown fox jumps over a lazy dog while seven wizards box and quietly judge "
         "every sphinx of black quartz in an old market near the river where small boats wait for "
         "morning light and people walk slowly past houses gardens bridges towers windows doors "
         "mountains clouds letters numbers paper ink stone glass water iron silver summer winter").split()


def make_paragraphs():
    rng = random.Random(20261214)
    paragraphs = []
    for p in range(36):
        runs = []
        for r in range(rng.randint(2, 5)):
            font = rng.randrange(3)
            size = rng.choice(SIZES)
            bold = rng.random() < 0.25
            italic = rng.random() < 0.25
            words = [rng.choice(WORDS) for _ in range(rng.randint(3, 14))]
            if r == 0:
                words[0] = "p%02d" % p
            runs.append((font, size, bold, italic, " ".join(words) + " "))
        last = runs[-1]
        runs[-1] = last[:4] + (last[4].rstrip(),)
        paragraphs.append((p % 4, runs))
    return paragraphs


def write_model(paragraphs, path):
    lines = ["# Paragraphs laid out by LibreOffice for the layout's comparison (made by tools/make_layout_fixtures.py)."]
    for index, family, name in FONTS:
        lines.append("font %d %s %s" % (index, family, name))
    for align, runs in paragraphs:
        lines.append("para align=%d" % (3 if align == 3 else align))
        for font, size, bold, italic, text in runs:
            keys = "font=%d size=%d" % (font, 2 * size) + (" b" if bold else "") + (" i" if italic else "")
            lines.append("run %s : %s" % (keys, text))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_fodt(paragraphs, width_px, path):
    text_width = width_px * 72.0 / 96.0
    margin = 36.0
    styles = []
    for a, name in enumerate(ALIGN):
        styles.append('<style:style style:name="P%d" style:family="paragraph"><style:paragraph-properties '
                      'fo:text-align="%s" fo:margin-top="0pt" fo:margin-bottom="0pt" fo:margin-left="0pt" '
                      'fo:margin-right="0pt" fo:text-indent="0pt" fo:line-height="100%%" fo:hyphenate="false" '
                      'fo:orphans="0" fo:widows="0" style:justify-single-word="false"/>'
                      '<style:text-properties fo:hyphenate="false"/></style:style>' % (a, name))
    spans = {}
    body = []
    for align, runs in paragraphs:
        parts = []
        for font, size, bold, italic, text in runs:
            key = (font, size, bold, italic)
            if key not in spans:
                spans[key] = "T%d" % len(spans)
            parts.append('<text:span text:style-name="%s">%s</text:span>' % (spans[key], escape(text)))
        body.append('<text:p text:style-name="P%d">%s</text:p>' % (align, "".join(parts)))
    for (font, size, bold, italic), name in spans.items():
        styles.append('<style:style style:name="%s" style:family="text"><style:text-properties '
                      'style:font-name="%s" fo:font-family="\'%s\'" fo:font-size="%dpt" fo:font-weight="%s" '
                      'fo:font-style="%s" fo:hyphenate="false"/></style:style>'
                      % (name, FONTS[font][2], FONTS[font][2], size, "bold" if bold else "normal",
                         "italic" if italic else "normal"))
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
           'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
           'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
           '<office:font-face-decls>%s</office:font-face-decls>'
           '<office:styles><style:default-style style:family="paragraph"><style:paragraph-properties '
           'fo:hyphenate="false"/><style:text-properties fo:hyphenate="false" fo:language="en" '
           'fo:country="US"/></style:default-style></office:styles>'
           '<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties '
           'fo:page-width="%.3fpt" fo:page-height="2000pt" fo:margin-left="%.1fpt" fo:margin-right="%.1fpt" '
           'fo:margin-top="%.1fpt" fo:margin-bottom="%.1fpt"/></style:page-layout>%s</office:automatic-styles>'
           '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
           '</office:master-styles><office:body><office:text>%s</office:text></office:body></office:document>'
           % ("".join('<style:font-face style:name="%s" svg:font-family="\'%s\'"/>' % (f[2], f[2]) for f in FONTS),
              text_width + 2 * margin, margin, margin, margin, margin, "".join(styles), "".join(body)))
    with open(path, "w") as f:
        f.write(doc)
    return margin


def read_lines(pdf, margin):
    # mutool's structured text gives every character's origin: the characters of one baseline make a line.
    xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf], check=True, capture_output=True,
                         text=True).stdout
    out = []
    page_offset = 0.0
    for page in ET.fromstring(xml).iter("page"):
        baselines = {}
        for char in page.iter("char"):
            y = round(float(char.get("y")), 1)
            baselines.setdefault(y, []).append((float(char.get("x")), char.get("c")))
        for y in sorted(baselines):
            chars = sorted(baselines[y])
            text = "".join(c for _, c in chars).lstrip()
            first = text.split(" ")[0]
            x = next(x for x, c in chars if c != " ")
            out.append((first, x - margin, y + page_offset))
        page_offset += float(page.get("height"))
    return out


# Tables: 3 to 6 columns whose cells' text widths are chosen in pixels. The model's boundaries give each
# cell that width plus the row's 2-pixel cell padding on both sides at TABLE_TWIPS twips a pixel (the test
# sets that scale); LibreOffice's columns are the text width in points (x 72 / 96) with no padding or
# borders, so both lay the cell's text out in the same width.
TABLE_TWIPS = 15
CELL_PADDING = 2


def make_tables():
    rng = random.Random(20261215)
    tables = []
    for t in range(8):
        columns = 3 + t % 4
        widths = [rng.randint(70, 150) for _ in range(columns)]
        rows = []
        for r in range(3):
            cells = []
            for c in range(columns):
                font = rng.randrange(2)
                size = rng.choice((8, 9, 10, 11, 12))
                words = [rng.choice(WORDS) for _ in range(rng.randint(2, 18))]
                words[0] = "k%d%d%d" % (t, r, c)
                cells.append((font, size, " ".join(words)))
            rows.append(cells)
        tables.append((widths, rows))
    return tables


def write_table_model(tables, path):
    lines = ["# Tables laid out by LibreOffice for the layout's comparison (made by tools/make_layout_fixtures.py);",
             "# boundaries at %d twips a pixel, cell text widths in pixels after %d pixels of padding each side."
             % (TABLE_TWIPS, CELL_PADDING)]
    for index, family, name in FONTS:
        lines.append("font %d %s %s" % (index, family, name))
    for t, (widths, rows) in enumerate(tables):
        lines.append("para")
        lines.append("run : t%d" % t)
        bounds = [0]
        for w in widths:
            bounds.append(bounds[-1] + (w + 2 * CELL_PADDING) * TABLE_TWIPS)
        for cells in rows:
            lines.append("row bounds=" + ",".join(str(b) for b in bounds))
            for font, size, text in cells:
                lines.append("para")
                lines.append("run font=%d size=%d : %s" % (font, 2 * size, text))
                lines.append("cell")
            lines.append("endrow")
    lines.append("para")
    lines.append("run : end")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_table_fodt(tables, path):
    margin = 36.0
    widest = max(sum(w for w in widths) for widths, _ in tables) * 72.0 / 96.0
    styles = ['<style:style style:name="P0" style:family="paragraph"><style:paragraph-properties '
              'fo:margin-top="0pt" fo:margin-bottom="0pt" fo:margin-left="0pt" fo:margin-right="0pt" '
              'fo:text-indent="0pt" fo:line-height="100%" fo:hyphenate="false" fo:orphans="0" fo:widows="0"/>'
              '<style:text-properties fo:hyphenate="false"/></style:style>',
              '<style:style style:name="CE" style:family="table-cell"><style:table-cell-properties '
              'fo:padding="0pt" fo:border="none"/></style:style>']
    spans = {}
    body = []
    for t, (widths, rows) in enumerate(tables):
        total = sum(widths) * 72.0 / 96.0
        styles.append('<style:style style:name="TB%d" style:family="table"><style:table-properties '
                      'style:width="%.3fpt" table:align="left" fo:margin-left="0pt"/></style:style>' % (t, total))
        for c, w in enumerate(widths):
            styles.append('<style:style style:name="TB%dC%d" style:family="table-column"><style:table-column-'
                          'properties style:column-width="%.3fpt"/></style:style>' % (t, c, w * 72.0 / 96.0))
        body.append('<text:p text:style-name="P0">t%d</text:p>' % t)
        parts = ['<table:table table:name="T%d" table:style-name="TB%d">' % (t, t)]
        for c in range(len(widths)):
            parts.append('<table:table-column table:style-name="TB%dC%d"/>' % (t, c))
        for cells in rows:
            parts.append("<table:table-row>")
            for font, size, text in cells:
                key = (font, size)
                if key not in spans:
                    spans[key] = "T%d" % len(spans)
                parts.append('<table:table-cell table:style-name="CE" office:value-type="string">'
                             '<text:p text:style-name="P0"><text:span text:style-name="%s">%s</text:span></text:p>'
                             '</table:table-cell>' % (spans[key], escape(text)))
            parts.append("</table:table-row>")
        parts.append("</table:table>")
        body.append("".join(parts))
    body.append('<text:p text:style-name="P0">end</text:p>')
    for (font, size), name in spans.items():
        styles.append('<style:style style:name="%s" style:family="text"><style:text-properties '
                      'style:font-name="%s" fo:font-family="\'%s\'" fo:font-size="%dpt" fo:hyphenate="false"/>'
                      '</style:style>' % (name, FONTS[font][2], FONTS[font][2], size))
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
           'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
           'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
           '<office:font-face-decls>%s</office:font-face-decls>'
           '<office:styles><style:default-style style:family="paragraph"><style:paragraph-properties '
           'fo:hyphenate="false"/><style:text-properties fo:hyphenate="false" fo:language="en" '
           'fo:country="US"/></style:default-style></office:styles>'
           '<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties '
           'fo:page-width="%.3fpt" fo:page-height="3000pt" fo:margin-left="%.1fpt" fo:margin-right="%.1fpt" '
           'fo:margin-top="%.1fpt" fo:margin-bottom="%.1fpt"/></style:page-layout>%s</office:automatic-styles>'
           '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
           '</office:master-styles><office:body><office:text>%s</office:text></office:body></office:document>'
           % ("".join('<style:font-face style:name="%s" svg:font-family="\'%s\'"/>' % (f[2], f[2]) for f in FONTS),
              widest + 2 * margin + 10, margin, margin, margin, margin, "".join(styles), "".join(body)))
    with open(path, "w") as f:
        f.write(doc)
    return margin


def read_table_cells(pdf, tables, margin):
    # The paragraph "tN" before each table says which table the baselines below it belong to; each character
    # goes to the column its origin lies in, and a cell's lines are its column's baselines from its marker
    # word ("kTRC") on.
    xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf], check=True, capture_output=True,
                         text=True).stdout
    baselines = {}
    page_offset = 0.0
    for page in ET.fromstring(xml).iter("page"):
        for char in page.iter("char"):
            y = round(float(char.get("y")), 1) + page_offset
            baselines.setdefault(y, []).append((float(char.get("x")) - margin, char.get("c")))
        page_offset += float(page.get("height"))
    cells = {}
    table = None
    row_of_column = {}
    for y in sorted(baselines):
        chars = sorted(baselines[y])
        text = "".join(c for _, c in chars).strip()
        m = re.fullmatch(r"t(\d)", text)
        if m or text == "end":
            table = int(m.group(1)) if m else None
            row_of_column = {}
            continue
        if table is None:
            continue
        widths = tables[table][0]
        lefts = [sum(widths[:c]) * 72.0 / 96.0 for c in range(len(widths) + 1)]
        parts = {}
        for x, c in chars:
            column = next((k for k in range(len(widths)) if lefts[k] - 0.5 <= x < lefts[k + 1] - 0.5), None)
            if column is not None:
                parts.setdefault(column, []).append(c)
        for column, cs in parts.items():
            line = "".join(cs).strip()
            if not line:
                continue
            m = re.match(r"k(\d)(\d)(\d)\b", line)
            if m and int(m.group(1)) == table and int(m.group(3)) == column:
                row_of_column[column] = int(m.group(2))
                cells[(table, row_of_column[column], column)] = []
            if column in row_of_column:
                cells[(table, row_of_column[column], column)].append(" ".join(line.split()))
    return cells


def make_table_fixtures():
    tables = make_tables()
    write_table_model(tables, os.path.join(DATA, "lo_tables.twm"))
    rows = ["# table\trow\tcell\tline\tline's words (LibreOffice, text widths in px x 72 / 96 pt)"]
    with tempfile.TemporaryDirectory() as work:
        fodt = os.path.join(work, "tables.fodt")
        margin = write_table_fodt(tables, fodt)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "pdf", "--outdir", work, fodt], check=True, capture_output=True)
        cells = read_table_cells(os.path.join(work, "tables.pdf"), tables, margin)
    for t, (widths, table_rows) in enumerate(tables):
        for r, row in enumerate(table_rows):
            for c in range(len(row)):
                for k, line in enumerate(cells.get((t, r, c), [])):
                    rows.append("%d\t%d\t%d\t%d\t%s" % (t, r, c, k, line))
    with open(os.path.join(DATA, "lo_table_lines.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(DATA, exist_ok=True)
    make_table_fixtures()
    if sys.argv[1:] == ["tables"]:
        return 0
    paragraphs = make_paragraphs()
    os.makedirs(DATA, exist_ok=True)
    write_model(paragraphs, os.path.join(DATA, "lo_layout.twm"))
    rows = ["# width\tparagraph\tline\tfirst word\tx (pt)\tbaseline (pt)"]
    with tempfile.TemporaryDirectory() as work:
        for width in WIDTHS:
            fodt = os.path.join(work, "layout%d.fodt" % width)
            margin = write_fodt(paragraphs, width, fodt)
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                            "--convert-to", "pdf", "--outdir", work, fodt], check=True, capture_output=True)
            paragraph, line = -1, 0
            for first, x, baseline in read_lines(os.path.join(work, "layout%d.pdf" % width), margin):
                m = re.fullmatch(r"p(\d\d)", first)
                if m:
                    paragraph, line = int(m.group(1)), 0
                rows.append("%d\t%d\t%d\t%s\t%.2f\t%.2f" % (width, paragraph, line, first, x, baseline))
                line += 1
    with open(os.path.join(DATA, "lo_layout_lines.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    sys.exit(main())
