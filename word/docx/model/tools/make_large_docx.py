#!/usr/bin/python3
# Makes the large .docx of the model's benchmark: python-docx writes PARAGRAPHS paragraphs of words, with
# bold and italic runs, a bulleted and a numbered list every 40 paragraphs and a small table every 200;
# LibreOffice then converts the file to .docx, so that the package and its XML are LibreOffice's.
# Usage: make_large_docx.py OUT.docx [PARAGRAPHS]
import os
import random
import shutil
import subprocess
import sys
import tempfile

import docx

out = os.path.abspath(sys.argv[1])
paragraphs = int(sys.argv[2]) if len(sys.argv) > 2 else 40000
words = ("piece table story text window block append journal character position offset stream "
         "paragraph mark cell row field result bookmark font family name undo redo change").split()
rng = random.Random(2007)
document = docx.Document()
written = 0
while written < paragraphs:
    if written % 200 == 199:
        table = document.add_table(rows=3, cols=3)
        for row in table.rows:
            for cell in row.cells:
                cell.text = " ".join(rng.choice(words) for _ in range(3))
        written += 1
        continue
    if written % 40 >= 36:
        style = "List Bullet" if written % 80 < 40 else "List Number"
        document.add_paragraph(" ".join(rng.choice(words) for _ in range(8)), style=style)
        written += 1
        continue
    paragraph = document.add_paragraph()
    for _ in range(rng.randint(1, 4)):
        run = paragraph.add_run(" ".join(rng.choice(words) for _ in range(rng.randint(4, 20))) + " ")
        kind = rng.randint(0, 5)
        run.bold = kind == 1
        run.italic = kind == 2
    written += 1
with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "written.docx")
    document.save(source)
    subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                    "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                    "--convert-to", "docx:MS Word 2007 XML", "--outdir", os.path.join(work, "lo"), source],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(work, "lo", "written.docx"), out)
