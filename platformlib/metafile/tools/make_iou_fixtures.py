#!/usr/bin/python3
"""Writes a few WMF and EMF pictures of filled shapes (tests/iou/*.wmf, *.emf)
and has LibreOffice export each as PNG beside it (soffice --headless
--convert-to png). Run once; pictures and PNGs are committed, the test reads
them. Names given on the command line (page.emf) write only those pictures."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fuzz_seeds import emf, wmf  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "iou")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
# Pictures of the shared corpus (beside the repository) whose LibreOffice exports are kept: the PNG's name,
# the document and the picture's member in it.
CORPUS = {"various-image3-emf.png": ("ooxml/docx/VariousPictures.docx", "word/media/image3.emf")}


def star(cx, cy, r):
    """A five-pointed star drawn in one stroke: its middle has winding number 2."""
    pts = []
    for i in range(5):
        a = -math.pi / 2 + i * 4 * math.pi / 5
        pts.append((int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a)))))
    return pts


def wmf_points(pts):
    out = [len(pts)]
    for x, y in pts:
        out += [x, y]
    return out


def emf_points16(pts):
    out = [0, 0, 0, 0, len(pts)]
    for x, y in pts:
        out.append((x & 0xFFFF) | ((y & 0xFFFF) << 16))
    return out


def color(r, g, b):
    return r | (g << 8) | (b << 16)


def pictures():
    red, blue, green, black = color(220, 0, 0), color(0, 0, 200), color(0, 160, 0), 0
    # Objects are selected after they are created, as a recording device writes them.
    shapes_wmf = wmf([
        (0x020B, [0, 0], b""), (0x020C, [600, 1000], b""),
        (0x02FA, [5, 1, 0, 0, 0], b""), (0x012D, [0], b""),                  # null pen: index 0
        (0x02FC, [0, red & 0xFFFF, red >> 16, 0], b""), (0x012D, [1], b""), (0x041B, [400, 500, 100, 100], b""),
        (0x02FC, [0, blue & 0xFFFF, blue >> 16, 0], b""), (0x012D, [2], b""), (0x0418, [350, 950, 50, 550], b""),
        (0x02FC, [0, green & 0xFFFF, green >> 16, 0], b""), (0x012D, [3], b""),
        (0x0324, wmf_points([(100, 450), (900, 450), (500, 580)]), b""),
    ], placeable=True, box=(0, 0, 1000, 600), inch=254)
    star_wmf = wmf([
        (0x020B, [0, 0], b""), (0x020C, [600, 600], b""),
        (0x02FA, [5, 1, 0, 0, 0], b""), (0x012D, [0], b""),
        (0x02FC, [0, black, 0, 0], b""), (0x012D, [1], b""),
        (0x0106, [1], b""), (0x0324, wmf_points(star(300, 310, 280)), b""),
    ], placeable=True, box=(0, 0, 600, 600), inch=254)
    frame = (0, 0, 10000, 5000)       # 100 x 50 millimetres
    device = (1000, 1000, 250, 250)   # 25 hundredths of a millimetre a pixel: 400 x 200 logical units
    bounds = (0, 0, 399, 199)
    shapes_emf = emf([
        (37, [0x80000008], b""),                                            # null pen
        (39, [1, 0, red, 0], b""), (37, [1], b""), (43, [20, 20, 180, 180], b""),
        (39, [2, 0, blue, 0], b""), (37, [2], b""), (42, [200, 10, 390, 120], b""),
        (39, [3, 0, green, 0], b""), (37, [3], b""),
        (86, emf_points16([(200, 190), (390, 190), (300, 130)]), b""),
        (38, [4, 0, 8, 0, black], b""), (37, [4], b""), (27, [10, 195], b""), (54, [390, 195], b""),
    ], frame=frame, bounds=bounds, device=device)
    # Alternate fill leaves the star's middle empty (LibreOffice fills every polygon so, whatever the
    # record's fill mode: the winding rule is not compared here); a half-size world transform moves a square.
    star_emf = emf([
        (37, [0x80000008], b""), (39, [1, 0, black, 0], b""), (37, [1], b""), (19, [1], b""),
        (86, emf_points16(star(100, 105, 95)), b""),
        (35, [0x3F000000, 0, 0, 0x3F000000, 0x43960000, 0x42C80000], b""),   # x/2 + 300, y/2 + 100
        (39, [2, 0, red, 0], b""), (37, [2], b""), (43, [0, 0, 160, 160], b""),
    ], frame=frame, bounds=bounds, device=device)
    # The shapes again in a scaled page, as drawing programs record: three logical units a device pixel
    # and a window origin far from (0, 0).
    def page_xy(x, y):
        return 1000 + 3 * x, -2000 + 3 * y
    page_emf = emf([
        (17, [8], b""), (10, [1000, -2000], b""), (9, [1200, 600], b""), (11, [400, 200], b""),
        (37, [0x80000008], b""),
        (39, [1, 0, red, 0], b""), (37, [1], b""), (43, [*page_xy(20, 20), *page_xy(180, 180)], b""),
        (39, [2, 0, blue, 0], b""), (37, [2], b""), (42, [*page_xy(200, 10), *page_xy(390, 120)], b""),
        (39, [3, 0, green, 0], b""), (37, [3], b""),
        (86, emf_points16([page_xy(200, 190), page_xy(390, 190), page_xy(300, 130)]), b""),
        (38, [4, 0, 24, 0, black], b""), (37, [4], b""), (27, [*page_xy(10, 195)], b""), (54, [*page_xy(390, 195)], b""),
    ], frame=frame, bounds=bounds, device=device)
    # A metric page (hundredths of a millimetre, y growing upward) whose viewport origin is the bottom left;
    # the star is given top down, the rectangle bottom up.
    def metric_xy(x, y):
        return 25 * x, 25 * (200 - y)
    metric_emf = emf([
        (17, [3], b""), (12, [0, 200], b""),
        (37, [0x80000008], b""), (39, [1, 0, black, 0], b""), (37, [1], b""), (19, [1], b""),
        (86, emf_points16([metric_xy(x, y) for x, y in star(100, 105, 95)]), b""),
        (39, [2, 0, red, 0], b""), (37, [2], b""), (43, [*metric_xy(300, 180), *metric_xy(380, 100)], b""),
        (39, [3, 0, blue, 0], b""), (37, [3], b""), (42, [*metric_xy(220, 10), *metric_xy(390, 80)], b""),
    ], frame=frame, bounds=bounds, device=device)
    # The natural size in pixels at 96 dots per inch: LibreOffice centres the picture on an A4 page.
    sizes = {"shapes.wmf": (1000 / 254, 600 / 254), "star.wmf": (600 / 254, 600 / 254),
             "shapes.emf": (100 / 25.4, 50 / 25.4), "star.emf": (100 / 25.4, 50 / 25.4),
             "page.emf": (100 / 25.4, 50 / 25.4), "metric.emf": (100 / 25.4, 50 / 25.4)}
    data = {"shapes.wmf": shapes_wmf, "star.wmf": star_wmf, "shapes.emf": shapes_emf, "star.emf": star_emf,
            "page.emf": page_emf, "metric.emf": metric_emf}
    return {name: (data[name], sizes[name]) for name in data}


def export(tmp, name, data, inches, png):
    """LibreOffice's PNG of the picture, cropped to its natural size from the middle of the page."""
    with open(os.path.join(tmp, name), "wb") as f:
        f.write(data)
    # A profile of its own, so that other LibreOffice runs on the machine do not meet this one.
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                    "--headless", "--convert-to", "png", "--outdir", tmp,
                    os.path.join(tmp, name)], check=True, capture_output=True)
    base = os.path.splitext(name)[0]
    page = Image.open(os.path.join(tmp, base + ".png")).convert("RGB")
    w, h = round(inches[0] * 96), round(inches[1] * 96)
    left, top = round((page.width - w) / 2), round((page.height - h) / 2)
    page.crop((left, top, left + w, top + h)).save(os.path.join(OUT, png))


def main():
    os.makedirs(OUT, exist_ok=True)
    wanted = set(sys.argv[1:])
    with tempfile.TemporaryDirectory() as tmp:
        for png, (document, member) in CORPUS.items():
            if wanted and png not in wanted:
                continue
            with zipfile.ZipFile(os.path.join(ROOT, "..", "shared", "corpus", document)) as z:
                data = z.read(member)
            left, top, right, bottom = struct.unpack_from("<4i", data, 24)  # the frame, 1/100 mm
            export(tmp, os.path.basename(member), data, ((right - left) / 2540, (bottom - top) / 2540), png)
        for name, (data, inches) in pictures().items():
            if wanted and name not in wanted:
                continue
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(data)
            export(tmp, name, data, inches, name.replace(".", "-") + ".png")


if __name__ == "__main__":
    main()
