#!/usr/bin/python3
"""The peer of `pptdump --texts` in its benchmark: a small reader of the same texts of a .ppt, written
apart from the model. Per slide record, in the file's order, its title texts ("title") and body texts
("body"), white space joined, from the text atoms that follow each text header of its drawing.
Usage: ppt_texts.py DECK.ppt"""
import struct
import sys

import olefile

TITLES, BODIES = {0, 6}, {1, 5, 7, 8}
stream = olefile.OleFileIO(sys.argv[1]).openstream("PowerPoint Document").read()
slides, kind, at, end, slide_end = [], None, 0, len(stream), 0
while at + 8 <= end:
    ver_inst, rtype, length = struct.unpack_from("<HHI", stream, at)
    body = at + 8
    if rtype == 0x03EE:  # a slide: the texts of its drawing are its own
        slides.append([])
        slide_end = body + length
    if ver_inst & 0xF == 0xF:  # a container: its records follow
        at = body
        continue
    if rtype == 0x0F9F:  # text header: the kind of the texts after it
        kind = struct.unpack_from("<I", stream, body)[0]
    elif rtype in (0x0FA0, 0x0FA8) and at < slide_end and kind in TITLES | BODIES:
        raw = stream[body:body + length]
        text = raw.decode("utf-16-le" if rtype == 0x0FA0 else "latin-1")
        text = " ".join(text.replace("\r", " ").replace("\v", " ").split())
        if text:
            slides[-1].append(("title " if kind in TITLES else "body ") + text)
    at = body + length
out = ["slides %d" % len(slides)]
for i, texts in enumerate(slides):
    out.append("slide %d" % i)
    out.extend(texts)
sys.stdout.write("\n".join(out) + "\n")
