#!/usr/bin/python3
# The line spacing of every paragraph in a Word XML document that LibreOffice wrote, one line each:
# the w:line value and its rule (auto, exact, atLeast), 240 and auto where the paragraph sets none.
# Usage: lo_docx_spacing.py IN.docx > OUT.txt
import sys
import xml.etree.ElementTree as ET
import zipfile

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
with zipfile.ZipFile(sys.argv[1]) as package:
    root = ET.fromstring(package.read("word/document.xml"))
for paragraph in root.iter(W + "p"):
    line, rule = "240", "auto"
    spacing = paragraph.find(W + "pPr/" + W + "spacing")
    if spacing is not None:
        line = spacing.get(W + "line", line)
        rule = spacing.get(W + "lineRule", rule)
    print(line + "\t" + rule)
