"""Writers of the Windows picture files the programs' resource scripts name: 24-bit and 1-bit .bmp
files and one-image .ico files. A picture is a list of rows of (r, g, b) tuples; None marks a pixel
where the screen shows through (the mask's 1 bits).
"""
import struct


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
