# Independent reading of the drawing records of Word 97-2003 files with olefile, for the drawing corpus
# test: every shape of the drawing data with its picture index, the picture store's offsets, each
# floating anchor's shape id, picture index and rectangle, and each inline picture of the "Data" stream.
#   <file> shape <spid> <pib>          <file> blip <n> <offset>
#   <file> anchor <plex> <index> <spid> <pib> <left> <top> <width> <height>
#   <file> inline <offset> <spid> <pib> <word>          (pib and word: "none" when absent)
#   <file> inline <offset> past                         (a record runs past the picture's end)
import struct
import sys

import olefile


class PastEnd(Exception):
    pass


def records(data, start, end, strict=False):
    out = []
    at = start
    while at + 8 <= end:
        ver_inst, kind, length = struct.unpack_from("<HHI", data, at)
        if kind < 0xF000:
            at += 1
            continue
        body = at + 8
        if body + length > end:
            if strict:
                raise PastEnd()
            break
        node = {"type": kind, "inst": ver_inst >> 4, "at": body, "len": length, "kids": []}
        if ver_inst & 0xF == 0xF:
            node["kids"] = records(data, body, body + length, strict)
        out.append(node)
        at = body + length
    return out


def spid_of(data, shape):
    for k in shape["kids"]:
        if k["type"] == 0xF00A and k["len"] >= 4:
            return struct.unpack_from("<I", data, k["at"])[0]
    return None


def pib_of(data, shape):
    if shape["type"] == 0xF003:
        for k in shape["kids"]:
            if k["type"] == 0xF004:
                p = pib_of(data, k)
                if p is not None:
                    return p
        return None
    for k in shape["kids"]:
        if k["type"] == 0xF00B:
            for i in range(min(k["inst"], k["len"] // 6)):
                pid, value = struct.unpack_from("<HI", data, k["at"] + 6 * i)
                if pid & 0x3FFF == 260:
                    return value
    return None


def find(data, container, spid):
    for index, k in enumerate(container["kids"]):
        if k["type"] == 0xF003:
            hit = find(data, k, spid)
            if hit:
                return hit
        elif k["type"] == 0xF004 and spid_of(data, k) == spid:
            return container if index == 0 and container["type"] == 0xF003 else k
    return None


def walk_shapes(data, container, out):
    for k in container["kids"]:
        if k["type"] == 0xF003:
            walk_shapes(data, k, out)
        elif k["type"] == 0xF004:
            out.append((spid_of(data, k), pib_of(data, k)))


def show(value):
    return "none" if value is None else str(value)


def report(path):
    ole = olefile.OleFileIO(path)
    document = ole.openstream("WordDocument").read()
    ident, = struct.unpack_from("<H", document, 0)
    flags, = struct.unpack_from("<H", document, 10)
    if ident != 0xA5EC or flags & 0x0100:
        print(path, "skip")
        return
    table = ole.openstream("1Table" if flags & 0x0200 else "0Table").read()

    def pair(index):
        return struct.unpack_from("<II", document, 154 + 8 * index)

    lines = []
    fc, lcb = pair(50)
    top = records(table, fc, fc + lcb) if lcb else []
    drawings = [k for k in top if k["type"] == 0xF002]
    for d in drawings:
        shapes = []
        walk_shapes(table, d, shapes)
        for spid, pib in shapes:
            lines.append("shape %s %s" % (show(spid), show(pib)))
    for k in top:
        if k["type"] == 0xF000:
            for store in k["kids"]:
                if store["type"] == 0xF001:
                    n = 0
                    for bse in store["kids"]:
                        if bse["type"] == 0xF007:
                            n += 1
                            offset = struct.unpack_from("<I", table, bse["at"] + 28)[0] if bse["len"] >= 32 else None
                            lines.append("blip %d %s" % (n, show(offset)))
    for kind in (40, 41):
        fc, lcb = pair(kind)
        if not lcb:
            continue
        n = (lcb - 4) // 30
        for i in range(n):
            spid, l, t, r, b = struct.unpack_from("<Iiiii", table, fc + 4 * (n + 1) + 26 * i)
            shape = None
            for d in drawings:
                shape = find(table, d, spid)
                if shape:
                    break
            pib = pib_of(table, shape) if shape else None
            rect = (l, t, r - l, b - t)
            if shape and shape["type"] == 0xF003:
                for k in shape["kids"]:
                    if k["type"] == 0xF004 and pib_of(table, k) is not None:
                        for a in k["kids"]:
                            if a["type"] == 0xF00F and a["len"] >= 16:
                                al, at, ar, ab = struct.unpack_from("<iiii", table, a["at"])
                                rect = (al, at, ar - al, ab - at)
                        break
            lines.append("anchor %d %d %d %s %d %d %d %d" % ((kind, i, spid, show(pib)) + rect))
    if ole.exists("Data"):
        data = ole.openstream("Data").read()
        at = 0
        while at + 6 <= len(data):
            size, header = struct.unpack_from("<IH", data, at)
            if header != 0x44 or size < header or at + size > len(data):
                break
            try:
                top = records(data, at + header, at + size, True)
            except PastEnd:
                lines.append("inline %d past" % at)
                at += size
                continue
            spid = pib = word = None
            after = False
            for k in top:
                if not after and k["type"] == 0xF004:
                    spid = spid_of(data, k)
                    pib = pib_of(data, k)
                    after = pib is not None
                elif after and k["type"] == 0xF007:
                    word = struct.unpack_from("<I", data, k["at"] + 36)[0] if k["len"] >= 40 else None
                    break
            lines.append("inline %d %s %s %s" % (at, show(spid), show(pib), show(word)))
            at += size
    for line in lines:
        print(path, line)


for path in sys.argv[1:]:
    try:
        report(path)
    except Exception as error:  # a file this reader cannot take is left to the other checks
        print(path, "error", type(error).__name__)
