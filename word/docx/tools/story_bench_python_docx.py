#!/usr/bin/python3
"""The python-docx side of DocxStoryBench. "make PART PACKAGE" puts the document part into a copy of python-docx's
blank package; "read PACKAGE" loads it with python-docx and reads every paragraph's text (tables' cells
too), and prints the seconds of the load and the reading, and the process's peak resident size in KB."""
import io
import resource
import sys
import time
import zipfile

import docx


def make(part_path, package_path):
    part = open(part_path, "rb").read()
    blank = io.BytesIO()
    docx.Document().save(blank)
    source = zipfile.ZipFile(io.BytesIO(blank.getvalue()))
    with zipfile.ZipFile(package_path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            out.writestr(item, part if item.filename == "word/document.xml" else source.read(item.filename))


def read(package_path):
    start = time.perf_counter()
    document = docx.Document(package_path)
    characters = sum(len(p.text) for p in document.paragraphs)
    for table in document.tables:
        for row in table.rows:
            for cell in row.cells:
                characters += sum(len(p.text) for p in cell.paragraphs)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("%f %d %d" % (seconds, peak, characters))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        read(sys.argv[2])
