#!/usr/bin/python3
# Makes the larger package of the .docx model's benchmark from the LibreOffice-written one: the main
# part's body repeated TIMES times (the section properties once, at the end), every other entry as it is.
# Usage: repeat_docx_body.py IN.docx OUT.docx TIMES
import sys
import zipfile

source, out, times = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(source) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
    for info in zin.infolist():
        data = zin.read(info.filename)
        if info.filename == "word/document.xml":
            text = data.decode("utf-8")
            start = text.index(">", text.index("<w:body")) + 1
            end = text.rindex("<w:sectPr")
            text = text[:start] + text[start:end] * times + text[end:]
            data = text.encode("utf-8")
        zout.writestr(info, data, zipfile.ZIP_DEFLATED)
