#!/usr/bin/env python3
"""Makes Bundrel's sample archive at build time: nested folders, a text file,
a small picture, a name outside ASCII (flagged UTF-8), and one entry
encrypted with the zip format's traditional cipher, password "tessary".

usage: make_sample_archive.py OUTPUT.zip
"""
import struct
import sys
import zlib

PASSWORD = b"tessary"


def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    return table


CRC = crc_table()


class Cipher:
    """The traditional zip cipher's three keys."""

    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    def update(self, b):
        k0, k1, k2 = self.k
        k0 = CRC[(k0 ^ b) & 0xFF] ^ (k0 >> 8)
        k1 = (k1 + (k0 & 0xFF)) & 0xFFFFFFFF
        k1 = (k1 * 134775813 + 1) & 0xFFFFFFFF
        k2 = CRC[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8)
        self.k = [k0, k1, k2]

    def encrypt(self, data):
        out = bytearray()
        for b in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(b)
        return bytes(out)


def tiny_png():
    """A 16x16 picture: a blue square on white."""
    rows = b""
    for y in range(16):
        row = b"\0"
        for x in range(16):
            row += b"\x20\x60\xd0" if 4 <= x < 12 and 4 <= y < 12 else b"\xff\xff\xff"
        rows += row
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


ENTRIES = [
    ("Readme.txt", b"Bundrel's sample archive.\nThe file Secret/Notes.txt has the password tessary.\n", False),
    ("Pictures/", b"", False),
    ("Pictures/Square.png", tiny_png(), False),
    ("Pictures/Trips/2024/Route.txt", b"Oslo - Bergen - Trondheim\n" * 40, False),
    ("Gr\u00fc\u00dfe.txt", "Gr\u00fc\u00dfe aus dem Archiv.\n".encode("utf-8"), False),
    ("Secret/Notes.txt", b"Only with the password.\n" * 20, True),
]


def main():
    out = bytearray()
    central = bytearray()
    dos_time, dos_date = 0x6000, 0x5A8E  # a fixed date keeps the file the same on every build
    for name, data, encrypted in ENTRIES:
        raw_name = name.encode("utf-8")
        flag = 0x0800 if any(ord(c) > 127 for c in name) else 0
        crc = zlib.crc32(data) & 0xFFFFFFFF
        if name.endswith("/"):
            method, body = 0, b""
        else:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            body = packer.compress(data) + packer.flush()
            method = 8
        if encrypted:
            flag |= 1
            cipher = Cipher(PASSWORD)
            header = bytes(range(11)) + bytes([crc >> 24])
            body = cipher.encrypt(header + body)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flag, method, dos_time, dos_date, crc, len(body),
                           len(data), len(raw_name), 0) + raw_name + body
        attributes = 0x10 if name.endswith("/") else 0
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flag, method, dos_time, dos_date, crc,
                               len(body), len(data), len(raw_name), 0, 0, 0, 0, attributes, offset) + raw_name
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(ENTRIES), len(ENTRIES), len(central), start, 0)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
