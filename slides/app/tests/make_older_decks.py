#!/usr/bin/python3
"""Makes two small compound files for Vistrel's test of the files it cannot open
(VistrelCommandsRunTest), alike but for their "Current User" stream:

  older.ppt           the form PowerPoint 95 gave its "Current User": a 32-bit length and that many bytes
                      (a user name), where PowerPoint 97 and later write their current-user record
  damageduser.ppt     a "Current User" as short, whose first word is no such length: a damaged 97 file

Both hold a "PowerPoint Document" stream with a document container (a document atom and its end) and no
user edit, so the 97 reading finds nothing to open in either; only the first may be called a file of an
older PowerPoint. The compound files are written by the blank presentation's writer.

Run once from the project root with /usr/bin/python3; the files are committed:
    slides/app/tests/make_older_decks.py
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "slides", "app", "blank"))
import make_blank as blank  # noqa: E402

OUT = os.path.join(ROOT, "slides", "app", "tests", "data", "decks")


def record(version, kind, body, instance=0):
    return struct.pack("<HHI", version | instance << 4, kind, len(body)) + body


def document_stream():
    # The document atom's slide size (10 x 7.5 inches in master units) and notes size; the rest zeros.
    atom = struct.pack("<iiii", 5760, 4320, 4320, 5760) + bytes(24)
    return record(0xF, 1000, record(1, 1001, atom) + record(0, 1002, b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    name = b"Jane Doe"
    users = {
        "older.ppt": struct.pack("<I", len(name)) + name,
        "damageduser.ppt": struct.pack("<I", len(name) + 5) + name,
    }
    for file, user in users.items():
        path = os.path.join(OUT, file)
        blank.write_compound_file(path, [("Current User", user), ("PowerPoint Document", document_stream())],
                                  bytes(16))
        print(file, os.path.getsize(path))


if __name__ == "__main__":
    main()
