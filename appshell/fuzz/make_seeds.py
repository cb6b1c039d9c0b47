#!/usr/bin/env python3
"""Writes the seeds of ClipboardTextFuzz (made in wince/fuzz/CMakeLists.txt) into clipboard-text-seeds/ (committed): a flag byte (1: the
exchange file already holds the text) and a clipboard block of UTF-16LE units, with and without its
terminating zero, with CR LF, LF and CR line ends, an odd last byte, a zero inside, surrogate pairs and
nothing at all. Run once from anywhere."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clipboard-text-seeds")
SEEDS = {
    "empty": b"\x00",
    "lines-crlf": b"\x00" + "First line\r\nSecond line\r\n\x00".encode("utf-16-le"),
    "lines-crlf-kept": b"\x01" + "First line\r\nSecond line\r\n\x00".encode("utf-16-le"),
    "no-terminator": b"\x00" + "A cell's text".encode("utf-16-le"),
    "odd-last-byte": b"\x00" + "odd".encode("utf-16-le") + b"\x41",
    "zero-inside": b"\x01" + "before\x00after".encode("utf-16-le"),
    "lf-only": b"\x00" + "one\ntwo\nthree".encode("utf-16-le"),
    "cr-only": b"\x01" + "para one\rpara two\r".encode("utf-16-le"),
    "surrogates": b"\x00" + "x\U0001F600y\u00e9\u4e2d".encode("utf-16-le"),
    "lone-surrogate": b"\x00" + b"\x3d\xd8a\x00",
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
