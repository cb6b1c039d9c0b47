#!/usr/bin/python3
"""Makes data/lowercase-streams.doc: the corpus's simple.doc with its stream names written in lower case
("worddocument", "1table" or "0table", "data"), as some writers spell them.

Only the names in the directory entries change: upper and lower case compare equal in the directory's
sibling order, so the tree stays sound. olefile (which looks names up without case) then checks that
every stream reads the same bytes as the original's. Run once with /usr/bin/python3; the output is
committed.
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
SOURCE = os.path.join(ROOT, "..", "shared", "corpus", "ole2", "doc", "simple.doc")
OUT = os.path.join(HERE, "data", "lowercase-streams.doc")
RENAMED = {"WordDocument": "worddocument", "1Table": "1table", "0Table": "0table", "Data": "data"}


def main():
    data = bytearray(open(SOURCE, "rb").read())
    original = olefile.OleFileIO(SOURCE)
    shift = struct.unpack_from("<H", data, 30)[0]
    sector = 1 << shift
    first_dir = struct.unpack_from("<I", data, 48)[0]
    # The directory's sectors through the FAT chain olefile already walked.
    chain = []
    s = first_dir
    while s < 0xFFFFFFFA and len(chain) < 1000:
        chain.append(s)
        s = original.fat[s]
    changed = 0
    for d in chain:
        base = (d + 1) * sector
        for at in range(base, base + sector, 128):
            length = struct.unpack_from("<H", data, at + 64)[0]
            if length < 2 or length > 64:
                continue
            name = data[at:at + length - 2].decode("utf-16-le", "replace")
            if name in RENAMED:
                data[at:at + length - 2] = RENAMED[name].encode("utf-16-le")
                changed += 1
    if changed < 2:
        sys.exit("expected streams not found")
    open(OUT, "wb").write(bytes(data))
    made = olefile.OleFileIO(OUT)
    names = sorted("/".join(p) for p in made.listdir())
    for wanted in ("worddocument",):
        if wanted not in names:
            sys.exit("renaming failed: %s" % names)
    for path in original.listdir():
        joined = "/".join(path)
        if made.openstream(joined.lower() if path[-1] in RENAMED else joined).read() != original.openstream(path).read():
            sys.exit("stream differs: " + joined)
    print(OUT, names)


if __name__ == "__main__":
    main()
