#!/usr/bin/python3
# Makes the LibreOffice text exports of the Word 97-2003 files of the shared corpus, once: where antiword
# and catdoc disagree on a file's main text, DocCorpusTest takes LibreOffice's reading instead. Run from
# anywhere with LibreOffice and python3-olefile installed; writes word/doc/tests/data/lo-text/<name>.txt.
import glob
import os
import struct
import subprocess
import sys
import tempfile

import olefile

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
corpus = os.path.join(root, "..", "shared", "corpus", "ole2", "doc")
out = os.path.join(root, "word", "doc", "tests", "data", "lo-text")
os.makedirs(out, exist_ok=True)

files = []
for path in sorted(glob.glob(os.path.join(corpus, "*"))):
    try:
        ole = olefile.OleFileIO(path)
        head = ole.openstream("WordDocument").read(12)
    except Exception:
        continue
    (ident,) = struct.unpack_from("<H", head, 0)
    (flags,) = struct.unpack_from("<H", head, 10)
    if ident == 0xA5EC and not flags & 0x0100:  # Word 97-2003, not encrypted
        files.append(path)

with tempfile.TemporaryDirectory() as profile:
    subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                    "-env:UserInstallation=file://" + profile, "--convert-to", "txt:Text (encoded):UTF8",
                    "--outdir", out] + files, check=True, stdout=subprocess.DEVNULL)
print("exported", len(files), "files to", out, file=sys.stderr)
