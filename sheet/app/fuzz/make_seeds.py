#!/usr/bin/env python3
"""Writes the seeds of TallionPasteFuzz (made in wince/fuzz/CMakeLists.txt) into paste-seeds/ (committed): a byte (bit 0: the paste goes into an
entry already begun) and a clipboard block of UTF-16LE units of each kind of entry another program may
leave, with CR LF line ends, without a terminating zero, with an odd last byte and with a zero inside.
Run once from anywhere."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "paste-seeds")
ENTRIES = {
    "number": "1234.5", "percent": "12%", "date": "3/14/2024", "time": "13:45:10", "currency": "$1,234.50",
    "text": "Groceries", "formula": "=SUM(A1:A3)*2", "formula-error": "=SUM(A1:", "boolean": "TRUE",
    "apostrophe": "'0042", "lines": "first\r\nsecond\r\n", "spaces": "   ", "reference": "B1",
}

os.makedirs(HERE, exist_ok=True)
for name, text in ENTRIES.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x00" + (text + "\x00").encode("utf-16-le"))
with open(os.path.join(HERE, "into-entry"), "wb") as f:
    f.write(b"\x01" + "A1*3".encode("utf-16-le"))
with open(os.path.join(HERE, "odd-unterminated"), "wb") as f:
    f.write(b"\x00" + "42".encode("utf-16-le") + b"\x31")
with open(os.path.join(HERE, "zero-inside"), "wb") as f:
    f.write(b"\x00" + "7\x00=1/0".encode("utf-16-le"))
