#!/usr/bin/python3
"""Writes the small WMF and EMF seed pictures of the metafile fuzz targets
(fuzz/wmf-seeds, fuzz/emf-seeds). Run once; the outputs are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def wmf(records, placeable=False, box=(0, 0, 100, 100), inch=1440):
    body = b""
    largest = 3
    for function, words, extra in records:
        data = b"".join(struct.pack("<h", w) if w < 0 else struct.pack("<H", w) for w in words) + extra
        if len(data) % 2:
            data += b"\0"
        size = 3 + len(data) // 2
        largest = max(largest, size)
        body += struct.pack("<IH", size, function) + data
    body += struct.pack("<IH", 3, 0)
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 4, largest, 0)
    out = header + body
    if placeable:
        words = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, *box, inch, 0)
        checksum = 0
        for (w,) in struct.iter_unpack("<H", words):
            checksum ^= w
        out = words + struct.pack("<H", checksum) + out
    return out


def emf(records, header_extra=0, frame=(0, 0, 2000, 1000), bounds=(0, 0, 100, 100), device=(100, 100, 25, 25)):
    body = b""
    for rtype, words, extra in records:
        data = b"".join(struct.pack("<i", w) if w < 0 else struct.pack("<I", w) for w in words) + extra
        data += b"\0" * (-len(data) % 4)
        body += struct.pack("<II", rtype, 8 + len(data)) + data
    body += struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 88 + header_extra
    header = struct.pack("<II4i4iIIIIHHIIIIIII", 1, size, *bounds, *frame, 0x464D4520,
                         0x10000, size + len(body), len(records) + 2, 16, 0, 0, 0, 0, *device)
    return header + b"\0" * header_extra + body


def dib():
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0)
    return info + (b"\xff\x00\x00\xff\x00\x00\x00\x00") * 2


def text_fixed(x, y, count, offset=76):
    return [0, 0, 0, 0, 1, 0, 0, x, y, count, offset, 0, 0, 0, 0, 0, 0]


def main():
    seeds = {
        "wmf-seeds/shapes": wmf([
            (0x020B, [0, 0], b""), (0x020C, [100, 100], b""),
            (0x02FC, [0, 0x00FF, 0, 0], b""), (0x02FA, [0, 3, 0, 0, 0xFF], b""),
            (0x0106, [2], b""), (0x041B, [40, 30, 10, 5], b""), (0x0418, [20, 20, 0, 0], b""),
            (0x0324, [3, 0, 0, 10, 0, 0, 10], b""), (0x0817, [0, 10, 10, 0, 20, 20, 0, 0], b""),
            (0x0538, [2, 3, 3, 0, 0, 5, 0, 0, 5, 9, 9, 12, 9, 9, 12], b""),
            (0x001E, [], b""), (0x0412, [1, 2, 1, 2], b""), (0x0127, [0xFFFF], b""),
        ]),
        "wmf-seeds/text": wmf([
            (0x02FB, [12, 0, 0, 0, 700, 0x0001, 0, 0, 0], b"Arial\0\0\0\0\0"),
            (0x0209, [0xFF, 0], b""), (0x0521, [3], b"abc\0\x05\x00\x06\x00"),
            (0x0A32, [10, 10, 2, 4, 0, 0, 50, 50], b"xy"),
        ], placeable=True),
        "wmf-seeds/bitmap": wmf([
            (0x0F43, [0x0020, 0x00CC, 0, 2, 2, 0, 0, 10, 10, 0, 0], dib()),
        ]),
        "emf-seeds/shapes": emf([
            (39, [1, 0, 0xFF, 0], b""), (38, [2, 0, 2, 0, 0xFF0000], b""), (19, [2], b""),
            (43, [5, 10, 30, 40], b""), (42, [0, 0, 20, 20], b""), (27, [2, 1], b""), (54, [12, 11], b""),
            (87, [0, 0, 0, 0, 2, 0, 50 | (40 << 16)], b""), (3, [0, 0, 0, 0, 3, 0, 0, 10, 0, 0, 10], b""),
            (45, [0, 0, 20, 20, 20, 10, 10, 0], b""), (37, [0x80000008], b""), (40, [1], b""),
            (35, [0, 0x3F800000, 0xBF800000, 0, 0, 0], b""), (36, [0x40000000, 0, 0, 0x40000000, 0, 0, 2], b""),
            (76, [0, 0, 0, 0, 5, 5, 10, 10, 0x00F00021] + [0] * 14, b""),
        ], header_extra=20),
        "emf-seeds/text": emf([
            (82, [1, -12, 0, 0, 0, 700, 1, 0x10 << 24], "Arial".encode("utf-16-le") + b"\0" * 54),
            (84, text_fixed(10, 5, 3), "A\u4e2d\u00e9".encode("utf-16-le")),
            (83, text_fixed(0, 0, 3), b"a\x80z"),
        ]),
        "emf-seeds/page": emf([
            (17, [8], b""), (10, [100, -200], b""), (9, [300, 300], b""), (11, [100, -50], b""), (12, [5, 40], b""),
            (39, [1, 0, 0xFF, 0], b""), (37, [1], b""), (43, [100, -200, 340, 40], b""),
            (17, [7], b""), (86, [0, 0, 0, 0, 3, 100 | (0xFF38 << 16), 400 | (0xFF38 << 16), 100], b""),
            (17, [3], b""), (38, [2, 0, 50, 0, 0], b""), (37, [2], b""), (27, [0, 0], b""), (54, [1000, 500], b""),
            (17, [6], b""), (76, [0, 0, 0, 0, 0, 720, 1440, 720, 0x00F00021] + [0] * 14, b""),
        ]),
        "emf-seeds/bitmap": emf([
            (81, [0, 0, 0, 0, 40, 0, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 20, 20], dib()),
            (77, [0, 0, 0, 0, 5, 5, 10, 10, 0x00CC0020] + [0] * 16, b""),
        ]),
    }
    for name, data in seeds.items():
        path = os.path.join(HERE, "..", "fuzz", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
