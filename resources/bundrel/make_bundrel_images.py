#!/usr/bin/env python3
"""Makes Bundrel's own pictures at build time: the parent-folder item (a folder
with an arrow pointing up) at 22x22 and 44x44 with its 1-bit masks, the
program icon, and the resource script that names them.

usage: make_bundrel_images.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from windows_images import bmp_24, bmp_mask, icon_file  # noqa: E402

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
