#!/usr/bin/env python3
"""Makes Tallion's own pictures at build time: the program icon (a small grid)
and the command band's buttons, each normal and pressed, at 18x18 and 36x36:
cancel (a red cross), accept (a green check mark) and insert function ("fx"),
with the resource script that names them.

usage: make_tallion_images.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from windows_images import bmp_24, icon_file  # noqa: E402

FACE = (0xEC, 0xEC, 0xEC)
PRESSED = (0xB8, 0xC8, 0xE8)
EDGE = (0x80, 0x80, 0x80)
RED = (0xD0, 0x20, 0x20)
GREEN = (0x20, 0x90, 0x20)
INK = (0x20, 0x20, 0x60)
GRID = (0x30, 0x70, 0x30)
WHITE = (0xFF, 0xFF, 0xFF)


def blank(size, colour):
    return [[colour] * size for _ in range(size)]


def dot(px, x, y, colour, pen):
    size = len(px)
    for dy in range(pen):
        for dx in range(pen):
            if 0 <= x + dx < size and 0 <= y + dy < size:
                px[y + dy][x + dx] = colour


def line(px, x0, y0, x1, y1, colour, pen):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        dot(px, round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour, pen)


def button(size, kind, pressed):
    s = size / 18.0
    pen = max(1, round(2 * s))
    px = blank(size, PRESSED if pressed else FACE)
    for i in range(size):
        px[0][i] = px[size - 1][i] = px[i][0] = px[i][size - 1] = EDGE
    p = lambda v: round(v * s)
    if kind == "cancel":
        line(px, p(4), p(4), p(13), p(13), RED, pen)
        line(px, p(13), p(4), p(4), p(13), RED, pen)
    elif kind == "accept":
        line(px, p(3), p(9), p(7), p(13), GREEN, pen)
        line(px, p(7), p(13), p(14), p(4), GREEN, pen)
    else:
        # "f": a stem with a hook and a bar; "x": two strokes.
        line(px, p(5), p(5), p(5), p(14), INK, pen)
        line(px, p(5), p(5), p(8), p(4), INK, pen)
        line(px, p(3), p(8), p(8), p(8), INK, pen)
        line(px, p(9), p(8), p(14), p(14), INK, pen)
        line(px, p(14), p(8), p(9), p(14), INK, pen)
    return px


def icon_picture(size):
    px = blank(size, WHITE)
    step = size // 4
    for i in range(0, size, step):
        for j in range(size):
            px[i][j] = GRID
            px[j][i] = GRID
    for j in range(size):
        px[size - 1][j] = GRID
        px[j][size - 1] = GRID
    return px


# (resource id, size, kind, pressed): the low-resolution set 158-163, the high-resolution one 312-319.
PICTURES = [
    (158, 18, "function", False), (163, 18, "function", True),
    (160, 18, "cancel", False), (159, 18, "cancel", True),
    (162, 18, "accept", False), (161, 18, "accept", True),
    (312, 36, "function", False), (314, 36, "function", True),
    (315, 36, "cancel", False), (313, 36, "cancel", True),
    (319, 36, "accept", False), (317, 36, "accept", True),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["# Tallion's own pictures, made by make_tallion_images.py.", 'ICON 129 "tallion.ico"']
    for rid, size, kind, pressed in PICTURES:
        name = "%s%d%s.bmp" % (kind, size, "_pressed" if pressed else "")
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp_24(button(size, kind, pressed)))
        lines.append('BITMAP %d "%s"' % (rid, name))
    with open(os.path.join(out, "tallion.ico"), "wb") as f:
        f.write(icon_file(icon_picture(32)))
    with open(os.path.join(out, "Tallion.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
