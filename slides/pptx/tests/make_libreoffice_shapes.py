#!/usr/bin/python3
"""Shapes, pictures' crops, backgrounds and tables of a few corpus presentations as LibreOffice reads them,
for the slide part's tests. Run once with /usr/bin/python3; the table it writes is committed:
    make_libreoffice_shapes.py CORPUS/ooxml/pptx OUT.tsv

Lines (tab-separated, lengths in 1/100 mm, colours RRGGBB):
    shape   PACKAGE SLIDE ORDER TYPE X Y W H ROTATION     every shape in reading order (groups before their
                                                           members; tables have no order of their own)
    line    PACKAGE SLIDE ORDER X1 Y1 X2 Y2               lines and connectors: their end points
    crop    PACKAGE SLIDE ORDER TOP BOTTOM LEFT RIGHT     pictures: the crop as a share of 65536
    background PACKAGE SLIDE KIND                         NONE, SOLID, GRADIENT, HATCH or BITMAP
    cell    PACKAGE SLIDE TABLE ROW COLUMN X Y W H FILL L R T B BOLD ITALIC TEXT
            (FILL and TEXT a colour or "-", each border WIDTH:COLOUR or "-")
"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

PACKAGES = ["shapes.pptx", "rain.pptx", "backgrounds.pptx", "table-with-theme.pptx", "table-with-no-theme.pptx",
            "table_test.pptx", "sample_pptx_grouping_issues.pptx", "layouts.pptx"]
# Made by make_rotated_lines.py, beside the table this script writes (the corpus has no rotated line).
OWN_PACKAGES = ["rotated_lines.pptx"]


def colour(value):
    return "%06X" % (value & 0xFFFFFF)


def short_type(shape):
    return shape.getShapeType().split(".")[-1]


def walk(shapes, out):
    """Shapes in reading order, groups before their members."""
    for i in range(shapes.getCount()):
        s = shapes.getByIndex(i)
        out.append(s)
        if short_type(s) == "GroupShape":
            walk(s, out)


def crop_share(shape):
    try:
        crop = shape.GraphicCrop
        graphic = shape.Graphic
        size = graphic.Size100thMM
        width, height = size.Width, size.Height
        if width <= 0 or height <= 0:
            pixels = graphic.SizePixel
            width, height = pixels.Width * 2540 // 96, pixels.Height * 2540 // 96
        if width <= 0 or height <= 0:
            return None
        return (crop.Top * 65536 // height, crop.Bottom * 65536 // height, crop.Left * 65536 // width,
                crop.Right * 65536 // width)
    except Exception:
        return None


def border(line):
    if line is None or (line.LineWidth == 0 and line.OuterLineWidth == 0):
        return "-"
    width = line.LineWidth or line.OuterLineWidth
    return "%d:%s" % (width, colour(line.Color))


def table_cells(name, slide, number, shape, rows):
    model = shape.Model
    x0, y0 = shape.Position.X, shape.Position.Y
    widths = [model.Columns.getByIndex(c).Width for c in range(model.Columns.getCount())]
    heights = [model.Rows.getByIndex(r).Height for r in range(model.Rows.getCount())]
    for r in range(len(heights)):
        for c in range(len(widths)):
            cell = model.getCellByPosition(c, r)
            if cell.isMerged():
                continue
            span_r, span_c = cell.getRowSpan(), cell.getColumnSpan()
            x = x0 + sum(widths[:c])
            y = y0 + sum(heights[:r])
            w = sum(widths[c:c + span_c])
            h = sum(heights[r:r + span_r])
            fill = colour(cell.FillColor) if cell.FillStyle.value == "SOLID" else "-"
            text = cell.getText()
            cursor = text.createTextCursor()
            bold = 1 if cursor.CharWeight >= 150 else 0
            italic = 1 if cursor.CharPosture.value != "NONE" else 0
            rows.append("\t".join(map(str, [
                "cell", name, slide, number, r, c, x, y, w, h, fill, border(cell.LeftBorder), border(cell.RightBorder),
                border(cell.TopBorder), border(cell.BottomBorder), bold, italic, colour(cursor.CharColor)])))


def main():
    folder, out = sys.argv[1], sys.argv[2]
    rows = []
    with office() as (context, desktop):
        for name in PACKAGES + OWN_PACKAGES:
            where = os.path.dirname(os.path.abspath(out)) if name in OWN_PACKAGES else folder
            url = uno.systemPathToFileUrl(os.path.abspath(os.path.join(where, name)))
            doc = None
            for _ in range(3):  # the first load of a session now and then answers nothing
                try:
                    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
                except Exception:
                    doc = None
                if doc is not None:
                    break
            if doc is None or not hasattr(doc, "getDrawPages"):
                rows.append("\t".join(["unreadable", name]))
                continue
            pages = doc.getDrawPages()
            for p in range(pages.getCount()):
                page = pages.getByIndex(p)
                slide = p + 1
                kind = "NONE"
                try:
                    background = page.Background
                    if background is not None:
                        kind = background.FillStyle.value
                except Exception:
                    pass
                rows.append("\t".join(map(str, ["background", name, slide, kind])))
                shapes = []
                walk(page, shapes)
                order = 0
                tables = 0
                for s in shapes:
                    kind = short_type(s)
                    if kind == "TableShape":
                        table_cells(name, slide, tables, s, rows)
                        tables += 1
                        continue
                    pos, size = s.Position, s.Size
                    rotation = getattr(s, "RotateAngle", 0) if kind != "GroupShape" else 0
                    rows.append("\t".join(map(str, ["shape", name, slide, order, kind, pos.X, pos.Y, size.Width,
                                                    size.Height, rotation])))
                    if kind == "LineShape":
                        points = s.PolyPolygon[0]
                        rows.append("\t".join(map(str, ["line", name, slide, order, points[0].X, points[0].Y,
                                                        points[-1].X, points[-1].Y])))
                    elif kind == "ConnectorShape":
                        a, b = s.StartPosition, s.EndPosition
                        rows.append("\t".join(map(str, ["line", name, slide, order, a.X, a.Y, b.X, b.Y])))
                    elif kind == "GraphicObjectShape":
                        share = crop_share(s)
                        if share:
                            rows.append("\t".join(map(str, ["crop", name, slide, order] + list(share))))
                    order += 1
            doc.close(True)
    with open(out, "w") as f:
        f.write("# LibreOffice's shapes, crops, backgrounds and table cells of corpus decks "
                "(make_libreoffice_shapes.py); lengths 1/100 mm\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
