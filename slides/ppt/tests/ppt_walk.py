#!/usr/bin/env python3
"""An independent walker of .ppt structure (olefile and struct only), printing what pptdump prints.

Usage: ppt_walk.py FILE.ppt...  Each file's block starts with "== FILE"; a file the walker refuses prints
"error NAME" with the refusal the model is expected to give. Run by the structure test; its output for
the corpus decks is committed in data/ppt_walk_corpus.txt, made with:
    cd <corpus> && python3 ppt_walk.py ole2/ppt/*.ppt encrypted/*.ppt > data/ppt_walk_corpus.txt
"""
import struct
import sys

import olefile

PLAIN, ENCRYPTED = 0xE391C05F, 0xF3D1C4DF


class Refused(Exception):
    pass


def header(d, at):
    if at + 8 > len(d):
        raise Refused("vfileErrEOF")
    return struct.unpack_from("<HHI", d, at)


def current_user(cu):
    if len(cu) < 8:
        raise Refused("ssdmErrFileNotRecognized")
    _, t, length = struct.unpack_from("<HHI", cu, 0)
    if t & 0x0FFF != 0x0FF6:
        raise Refused("ssdmErrFileNotRecognized")
    if length < 20 or len(cu) < 28:
        raise Refused("oleErrCorruptFile")
    size, token, edit_at, name_len, doc_version, major, minor = struct.unpack_from("<IIIHHBB", cu, 8)
    if token == ENCRYPTED:
        raise Refused("ssdmErrPasswordProtected")
    if token != PLAIN:
        raise Refused("oleErrCorruptFile")
    return token, edit_at, doc_version, major, minor


def chain(d, edit_at):
    """The user edits from edit_at back, and the persist directory they make up (newest first)."""
    edits = []
    at = edit_at
    while True:
        if edits and at >= edits[-1][0]:
            raise Refused("oleErrCorruptFile")
        if at + 8 > len(d):
            raise Refused("oleErrCorruptFile")
        _, t, length = struct.unpack_from("<HHI", d, at)
        if t != 4085 or length < 28 or at + 36 > len(d):
            raise Refused("oleErrCorruptFile")
        last_slide, version, mn, mj, previous, directory, docid, seed, view = struct.unpack_from("<IHBBIIIIH", d, at + 8)
        edits.append((at, previous, directory, docid, seed, last_slide, view))
        at = previous
        if at == 0:
            break
    persist = []
    for e in edits:
        at = e[2]
        if at + 8 > len(d):
            raise Refused("ssdmErrCorruptPersistDirectory")
        _, t, length = struct.unpack_from("<HHI", d, at)
        if t != 6002 or at + 8 + length > len(d):
            raise Refused("ssdmErrCorruptPersistDirectory" if t != 6002 else "oleErrCorruptFile")
        p, end = at + 8, at + 8 + length
        while p < end:
            if end - p < 4:
                raise Refused("ssdmErrCorruptPersistDirectory")
            word = struct.unpack_from("<I", d, p)[0]
            first, count = word & 0xFFFFF, word >> 20
            p += 4
            if count > (end - p) // 4:
                raise Refused("ssdmErrCorruptPersistDirectory")
            for i in range(count):
                target = struct.unpack_from("<I", d, p)[0]
                if target + 8 > len(d):
                    raise Refused("ssdmErrCorruptPersistDirectory")
                persist.append((first + i, target))
                p += 4
    doc = [target for known, target in persist if known == edits[0][3]]
    if not doc:
        raise Refused("ssdmErrCorruptPersistDirectory")
    if header(d, doc[0])[1] != 1000:
        raise Refused("oleErrCorruptFile")
    return edits, persist


def top_level_edits(d):
    """Offsets of the user edit atoms among the top-level records, in stream order."""
    found, at = [], 0
    while at + 8 <= len(d):
        _, t, length = struct.unpack_from("<HHI", d, at)
        if at + 8 + length > len(d):
            break
        if t == 4085 and length >= 28:
            found.append(at)
        at += 8 + length
    return found


def walk(path):
    ole = olefile.OleFileIO(path)
    names = ["/".join(e) for e in ole.listdir()]
    if "PowerPoint Document" not in names:
        raise Refused("ssdmErrFileNotRecognized")
    d = ole.openstream("PowerPoint Document").read()
    cu = ole.openstream("Current User").read() if "Current User" in names else b""
    try:
        token, edit_at, doc_version, major, minor = current_user(cu)
        edits, persist = chain(d, edit_at)
    except Refused as refusal:
        if str(refusal) == "ssdmErrPasswordProtected":
            raise
        # The current user names no usable edit: the newest user edit among the top-level records whose
        # chain reads stands in, under a current user made for it.
        for at in reversed(top_level_edits(d)):
            try:
                edits, persist = chain(d, at)
            except Refused:
                continue
            token, edit_at, doc_version, major, minor = PLAIN, at, 1012, 3, 0
            break
        else:
            raise refusal
    out = ["user token=0x%08X edit=%d docversion=%d version=%d.%d" % (token, edit_at, doc_version, major, minor)]
    for e in edits:
        out.append("edit at=%d previous=%d directory=%d document=%d seed=%d lastslide=%d view=%d" % e)
    for pid, target in persist:
        out.append("persist %d %d" % (pid, target))

    def find(pid):
        for known, target in persist:
            if known == pid:
                return target
        raise Refused("ssdmErrCorruptPersistDirectory")

    doc = find(edits[0][3])
    if header(d, doc)[1] != 1000:
        raise Refused("oleErrCorruptFile")
    out.append("document at=%d" % doc)
    lists = {"master": [0, []], "slide": [0, []], "notes": [0, []]}
    facts = {}

    def children(at, depth):
        if depth > 64:
            raise Refused("oleErrCorruptFile")
        _, _, length = header(d, at)
        end = at + 8 + length
        if end > len(d):
            raise Refused("oleErrCorruptFile")
        if length < 9:
            return
        p = at + 8
        while p + 8 <= end:
            vi, t, n = header(d, p)
            if p + 8 + n > end:
                raise Refused("oleErrCorruptFile")
            visit(p, vi, t, n, depth + 1)
            p += 8 + n

    def visit(at, vi, t, n, depth):
        if t in (0, 1, 4):
            raise Refused("oleErrCorruptFile")
        if t in (1000, 1010, 1016, 2005, 2000, 5000):
            children(at, depth)
        elif t == 4080:
            inst = vi >> 4
            kind = "slide" if vi < 16 else {1: "master", 2: "notes"}.get(inst)
            if kind:
                lists[kind][0] = at
            children(at, depth)
        elif t == 1001:
            facts["docatom"] = d[at + 8:at + 8 + min(n, 40)].ljust(40, b"\0")
        elif t == 1025:
            facts["show"] = d[at + 8:at + 8 + min(n, 80)].ljust(80, b"\0")
        elif t == 1011:
            if n < 20:
                raise Refused("oleErrCorruptFile")
            ref, flags, texts, slide_id, _ = struct.unpack_from("<IIiII", d, at + 8)
            if ref not in dict(persist):
                return  # an entry whose object the directory lost is passed over
            rtype = header(d, find(ref))[1]
            kind = None
            if rtype in (1006, 1016):
                kind = "master" if slide_id >= 0x80000000 else "slide"
            elif rtype == 1008:
                kind = "notes"
            if kind:
                entries = lists[kind][1]
                entry = (at, ref, slide_id, texts, rtype)
                for i, known in enumerate(entries):
                    if known[0] == at:
                        entries[i] = entry
                        break
                else:
                    entries.append(entry)

    children(doc, 0)
    if "docatom" in facts:
        v = struct.unpack_from("<iiiiiiiiHH", facts["docatom"], 0)
        out.append("docatom slide=%dx%d notes=%dx%d zoom=%d/%d notesmaster=%d handoutmaster=%d first=%d sizetype=%d" % v)
    if "show" in facts:
        s = facts["show"]
        out.append("show start=%d end=%d flags=%d" % (struct.unpack_from("<H", s, 8)[0], struct.unpack_from("<H", s, 10)[0],
                                                     struct.unpack_from("<H", s, 76)[0]))
    for kind in ("master", "slide", "notes"):
        offset, entries = lists[kind]
        out.append("%s list=%d count=%d" % (kind, offset, len(entries)))
        for e in entries:
            out.append("%s atom=%d persist=%d id=%d texts=%d record=%d" % ((kind,) + e))
    return out


def main():
    for path in sys.argv[1:]:
        print("== " + path)
        try:
            for line in walk(path):
                print(line)
        except Refused as refusal:
            print("error " + str(refusal))
        except (OSError, struct.error) as problem:
            print("error walker " + type(problem).__name__)


if __name__ == "__main__":
    main()
