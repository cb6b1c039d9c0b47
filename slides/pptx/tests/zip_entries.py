#!/usr/bin/python3
"""Writes every entry of a zip archive as python's zipfile reads it: <dir>/list.tsv (index, name) and
<dir>/<index>.bin (the bytes). The package tests compare their part streams against these."""
import os
import sys
import zipfile

archive, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z, open(os.path.join(out, "list.tsv"), "wb") as listing:
    for i, info in enumerate(z.infolist()):
        if info.is_dir():
            continue
        with open(os.path.join(out, "%d.bin" % i), "wb") as f:
            f.write(z.read(info))
        # The name's bytes as the archive stores them.
        raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        listing.write(b"%d\t%s\n" % (i, raw))
