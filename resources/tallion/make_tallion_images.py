#!/usr/bin/env python3
"""Makes Tallion's own pictures at build time: the program icon (a small grid)
and the command band's buttons, each normal and pressed, at 18x18 and 36x36:
cancel (a red cross), accept (a green check mark) and insert function ("fx"),
with the resource script that names them.

usage: make_tallion_images.py OUTPUT_FOLDER
"""
import os
import struct
import sys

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


def bmp_24(px):
    h = len(px)
    w = len(px[0])
    row_bytes = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            c = px[y][x]
            row += bytes((c[2], c[1], c[0]))
        row += b"\0" * (row_bytes - len(row))
        data += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + data


def icon_file(px):
    h = len(px)
    w = len(px[0])
    colour = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            c = px[y][x]
            colour += bytes((c[2], c[1], c[0], 255))
    mask = bytes(((w + 31) // 32) * 4 * h)
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = info + colour + mask
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 6 + 16)
    return head + entry + image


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
