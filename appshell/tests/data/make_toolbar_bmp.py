#!/usr/bin/python3
# Writes toolbar32x16.bmp: a 32x16 24-bit bitmap (bottom-up rows) whose pixel
# at column x, row y (from the top) is red 8x, green 16y, blue 8(x+y) mod 256:
# every colour is exact in 5-6-5, so a canvas copy can be compared exactly.
import struct

width, height = 32, 16


def colour(x, y):
    return ((8 * x) & 0xF8, (16 * y) & 0xFC, (8 * (x + y)) & 0xF8)


stride = (width * 3 + 3) & ~3
rows = []
for y in reversed(range(height)):  # bottom row first
    row = b"".join(struct.pack("BBB", b, g, r) for r, g, b in (colour(x, y) for x in range(width)))
    rows.append(row.ljust(stride, b"\0"))
pixels = b"".join(rows)
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
filehead = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
open(__file__.replace("make_toolbar_bmp.py", "toolbar32x16.bmp"), "wb").write(filehead + header + pixels)
