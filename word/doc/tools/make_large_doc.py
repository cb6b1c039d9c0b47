#!/usr/bin/python3
# Makes the large Word 97-2003 file of the text-dump benchmark: some 15 million characters of plain
# paragraphs (about 30 MB of UTF-16 text) written by LibreOffice. Usage: make_large_doc.py OUT.doc [MB]
# It stays below 32 MB: LibreOffice writes the run tables' page numbers in 16 bits, so in a larger file
# they point into the text (page 0x14007 stored as 0x4007) and no reader finds the properties.
import os
import random
import shutil
import subprocess
import sys
import tempfile

out = os.path.abspath(sys.argv[1])
megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
words = ("piece table story text window block append journal character position offset stream "
         "paragraph mark cell row field result bookmark font family name undo redo change").split()
rng = random.Random(1997)
with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, os.path.splitext(os.path.basename(out))[0] + ".txt")
    characters = 0
    target = int(megabytes * 1024 * 1024 / 2)
    with open(source, "w", encoding="utf-8") as text:
        while characters < target:
            paragraph = " ".join(rng.choice(words) for _ in range(rng.randint(20, 120))) + ".\n"
            text.write(paragraph)
            characters += len(paragraph)
    subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                    "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                    "--convert-to", "doc:MS Word 97", "--outdir", work, source],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.splitext(source)[0] + ".doc", out)
