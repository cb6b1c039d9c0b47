#!/usr/bin/python3
# Writes check.bmp: a 4x2 24-bit bitmap (bottom-up rows) with four known colours
# in its top row and black below, for the resource tests.
import struct

width, height = 4, 2
top = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
rows = [[(0, 0, 0)] * width, top]  # bottom row first
stride = (width * 3 + 3) & ~3
pixels = b"".join(b"".join(struct.pack("BBB", b, g, r) for r, g, b in row).ljust(stride, b"\0") for row in rows)
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
filehead = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
open(__file__.replace("make_check_bmp.py", "check.bmp"), "wb").write(filehead + header + pixels)
