#!/usr/bin/python3
"""An independent reading of each slide's background in a .ppt (olefile and struct only), for the
background test.

Per slide, in the slide list's order: whether the slide atom says it follows the master's background
(slide flags bit 0x4), and the background shape of its drawing (the shape whose FSP flags carry
fBackground, 0x400): its fill type (property 0x180; 0 solid when absent), fill colour (0x181, 0xFFFFFF
when absent), and fill picture (0x186, 0 when absent). The master's background is printed the same way.
LibreOffice cannot serve here: it does not load backgrounds.ppt as a presentation.

Run with /usr/bin/python3 from the project root:
    slides/ppt/tests/ppt_backgrounds.py > slides/ppt/tests/data/ppt_backgrounds.txt
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE)))), "shared",
                      "corpus", "ole2", "ppt")
DECKS = ["backgrounds.ppt"]


def records(d, start, end):
    at = start
    while at + 8 <= end:
        vi, t, length = struct.unpack_from("<HHI", d, at)
        length = min(length, end - at - 8)
        yield at, vi, t, length
        at += 8 + length


def directory_of(d, cu):
    """The persist directory (newest entry of each id first wins) and the document's persist id."""
    edit_at = struct.unpack_from("<I", cu, 16)[0]
    directory, doc_id, seen = {}, None, set()
    while edit_at not in seen:
        seen.add(edit_at)
        previous, dir_at, persist = struct.unpack_from("<III", d, edit_at + 8 + 8)
        if doc_id is None:
            doc_id = persist
        _, _, dlen = struct.unpack_from("<HHI", d, dir_at)
        k = dir_at + 8
        while k + 4 <= dir_at + 8 + dlen:
            word = struct.unpack_from("<I", d, k)[0]
            first, count = word & 0xFFFFF, word >> 20
            for j in range(count):
                directory.setdefault(first + j, struct.unpack_from("<I", d, k + 4 + 4 * j)[0])
            k += 4 + 4 * count
        if previous == 0:
            break
        edit_at = previous
    return directory, doc_id


def background(d, container):
    """(follows master, fill type, fill colour, fill picture) of the slide or master container."""
    vi, t, length = struct.unpack_from("<HHI", d, container)
    follows = None
    found = None

    def walk(start, end, depth):
        nonlocal follows, found
        if depth > 64:
            return
        for at, rvi, rt, rlen in records(d, start, end):
            if rt == 1007 and rlen >= 22:  # slide atom
                follows = bool(struct.unpack_from("<H", d, at + 8 + 20)[0] & 0x4)
            elif rt == 0xF004 and found is None:
                shape = {}
                for cat, cvi, ct, clen in records(d, at + 8, at + 8 + rlen):
                    if ct == 0xF00A and clen >= 8:
                        shape["flags"] = struct.unpack_from("<I", d, cat + 8 + 4)[0]
                    elif ct == 0xF00B:
                        count = cvi >> 4
                        for k in range(count):
                            if 6 * k + 6 > clen:
                                break
                            opid, value = struct.unpack_from("<HI", d, cat + 8 + 6 * k)
                            shape[opid & 0x3FFF] = value
                if shape.get("flags", 0) & 0x400:
                    found = (shape.get(0x180, 0), shape.get(0x181, 0xFFFFFF), shape.get(0x186, 0))
            elif rvi & 0xF == 0xF:
                walk(at + 8, at + 8 + rlen, depth + 1)

    walk(container + 8, container + 8 + length, 0)
    return follows, found


def line(what, follows, found):
    text = what
    if follows is not None:
        text += " follows-master=%d" % follows
    if found is None:
        return text + " none"
    return text + " filltype=%d fillcolor=0x%X fillblip=%d" % found


def main():
    for name in DECKS:
        print("== %s" % name)
        ole = olefile.OleFileIO(os.path.join(CORPUS, name))
        d = ole.openstream("PowerPoint Document").read()
        directory, doc_id = directory_of(d, ole.openstream("Current User").read())
        doc = directory[doc_id]
        _, _, dlen = struct.unpack_from("<HHI", d, doc)
        slides, masters = [], []
        for at, vi, t, length in records(d, doc + 8, doc + 8 + dlen):
            if t == 0x0FF0:  # slide list with text: instance 0 slides, 1 masters
                target = {0: slides, 1: masters}.get(vi >> 4)
                if target is None:
                    continue
                for pat, pvi, pt, plen in records(d, at + 8, at + 8 + length):
                    if pt == 1011:
                        target.append(struct.unpack_from("<I", d, pat + 8)[0])
        for i, persist in enumerate(masters):
            print(line("master %d" % i, *background(d, directory[persist])))
        for i, persist in enumerate(slides):
            print(line("slide %d" % i, *background(d, directory[persist])))


if __name__ == "__main__":
    main()
