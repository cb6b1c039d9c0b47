#!/usr/bin/env python3
"""Makes Bundrel's own pictures at build time: the parent-folder item (a folder
with an arrow pointing up) at 22x22 and 44x44 with its 1-bit masks, the
program icon, and the resource script that names them.

usage: make_bundrel_images.py OUTPUT_FOLDER
"""
import os
import struct
import sys

FOLDER = (0x30, 0xB8, 0xF0)   # RGB
EDGE = (0x80, 0x60, 0x10)
ARROW = (0x10, 0x60, 0x10)


def parent_picture(size):
    """Pixels (None where transparent) of the parent item at size x size."""
    s = size / 22.0
    px = [[None] * size for _ in range(size)]
    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour
    box(2, 6, 9, 8, EDGE)        # the tab
    box(2, 8, 20, 19, EDGE)      # the body's edge
    box(3, 9, 19, 18, FOLDER)    # the body
    # The arrow: a shaft and a head pointing up.
    box(10, 11, 12, 17, ARROW)
    for row in range(4):
        box(11 - row - 1, 10 + row, 11 + row + 1, 11 + row, ARROW)
    return px


def bmp_24(px):
    h = len(px)
    w = len(px[0])
    row_bytes = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            c = px[y][x] or (0, 0, 0)   # black where the mask lets the screen through
            row += bytes((c[2], c[1], c[0]))
        row += b"\0" * (row_bytes - len(row))
        data += row
    return bmp_file(w, h, 24, b"", data)


def bmp_mask(px):
    """1 where the screen shows through, 0 where the picture is."""
    h = len(px)
    w = len(px[0])
    row_bytes = ((w + 31) // 32) * 4
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(w):
            if px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        data += row
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    return bmp_file(w, h, 1, palette, data)


def bmp_file(w, h, bits, palette, data):
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + palette + data


def icon_file(px):
    """A one-image .ico of px (32-bit colour with its AND mask)."""
    h = len(px)
    w = len(px[0])
    colour = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            c = px[y][x]
            colour += bytes((c[2], c[1], c[0], 255)) if c else b"\0\0\0\0"
    mask_row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(w):
            if px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = info + colour + mask
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 6 + 16)
    return head + entry + image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {}
    for size, colour_id, mask_id in ((22, 139, 135), (44, 141, 140)):
        px = parent_picture(size)
        files["parent%d.bmp" % size] = (colour_id, bmp_24(px))
        files["parent%d_mask.bmp" % size] = (mask_id, bmp_mask(px))
    for name, (_, data) in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "bundrel.ico"), "wb") as f:
        f.write(icon_file(parent_picture(32)))
    lines = ["# Bundrel's own pictures, made by make_bundrel_images.py.", 'ICON 132 "bundrel.ico"']
    for name, (rid, _) in sorted(files.items(), key=lambda item: item[1][0]):
        lines.append('BITMAP %d "%s"' % (rid, name))
    with open(os.path.join(out, "Bundrel.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
