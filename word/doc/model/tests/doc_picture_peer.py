#!/usr/bin/python3
# Independent reader of the inline pictures of .doc files (olefile): for every picture character (1)
# of the main text whose run has special-character and picture-location sprms, the picture kind of the
# blip its descriptor holds. Prints "<file> picture <cp> <kind>" lines; kinds: 1 PICT, 2 WMF, 3 JPEG,
# 4 DIB, 5 PNG, 6 EMF, 0 none.
import struct
import sys

import olefile

KINDS = {0x542: 1, 0x216: 2, 0x46A: 3, 0x7A8: 4, 0x6E0: 5, 0x3D4: 6}


def find_blip(data, start, end, depth=0):
    p = start
    while p + 8 <= end:
        vi, t, ln = struct.unpack_from("<HHI", data, p)
        if ln > end - p - 8:
            return None
        if 0xF018 <= t <= 0xF117:
            return vi >> 4
        if t == 0xF007 and ln >= 36:
            r = find_blip(data, p + 8 + 36, p + 8 + ln, depth + 1)
            if r is not None:
                return r
        elif (vi & 0xF) == 0xF and depth < 8:
            r = find_blip(data, p + 8, p + 8 + ln, depth + 1)
            if r is not None:
                return r
        p += 8 + ln
    return None


def sprms(grpprl):
    i = 0
    while i + 2 <= len(grpprl):
        op = struct.unpack_from("<H", grpprl, i)[0]
        spra = op >> 13
        size = {0: 1, 1: 1, 2: 2, 3: 4, 4: 2, 5: 2, 7: 3}.get(spra)
        if spra == 6:
            size = grpprl[i + 2] + 1
        yield op, grpprl[i + 2:i + 2 + size]
        i += 2 + size


def report(path):
    ole = olefile.OleFileIO(path)
    doc = ole.openstream("WordDocument").read()
    flags = struct.unpack_from("<H", doc, 10)[0]
    table = ole.openstream("1Table" if flags & 0x200 else "0Table").read()
    data = ole.openstream("Data").read() if ole.exists("Data") else b""
    fc_clx, lcb_clx = struct.unpack_from("<II", doc, 154 + 8 * 33)
    clx = table[fc_clx:fc_clx + lcb_clx]
    i = 0
    while clx[i] == 1:
        i += 3 + struct.unpack_from("<H", clx, i + 1)[0]
    n = struct.unpack_from("<I", clx, i + 1)[0]
    plc = clx[i + 5:i + 5 + n]
    count = (n - 4) // 12
    cps = struct.unpack_from("<%dI" % (count + 1), plc)
    ccp_text = struct.unpack_from("<I", doc, 76)[0]
    fc_bte, lcb_bte = struct.unpack_from("<II", doc, 154 + 8 * 12)
    bte = table[fc_bte:fc_bte + lcb_bte]
    nb = (lcb_bte - 4) // 8
    pages = struct.unpack_from("<%dI" % nb, bte, 4 * (nb + 1))

    def chpx_at(fc):
        for pn in pages:
            page = doc[pn * 512:pn * 512 + 512]
            crun = page[511]
            fcs = struct.unpack_from("<%dI" % (crun + 1), page)
            for r in range(crun):
                if fcs[r] <= fc < fcs[r + 1]:
                    off = page[4 * (crun + 1) + r] * 2
                    return page[off + 1:off + 1 + page[off]] if off else b""
        return b""

    for k in range(count):
        fc_raw = struct.unpack_from("<I", plc, 4 * (count + 1) + 8 * k + 2)[0]
        compressed = fc_raw & 0x40000000
        fc0 = (fc_raw & 0x3FFFFFFF) // 2 if compressed else fc_raw
        width = 1 if compressed else 2
        for cp in range(cps[k], min(cps[k + 1], ccp_text)):
            fc = fc0 + (cp - cps[k]) * width
            ch = doc[fc] if compressed else struct.unpack_from("<H", doc, fc)[0]
            if ch != 1:
                continue
            special, location = False, None
            for op, operand in sprms(chpx_at(fc)):
                if op == 0x0855 and operand[:1] == b"\x01":
                    special = True
                if op == 0x6A03:
                    location = struct.unpack_from("<I", operand)[0]
            if not special or location is None or location + 68 > len(data):
                continue
            lcb, cb_header = struct.unpack_from("<IH", data, location)
            if cb_header < 68 or lcb < cb_header or location + lcb > len(data):
                print(path, "picture", cp, 0)
                continue
            inst = find_blip(data, location + cb_header, location + lcb)
            kind = KINDS.get(inst & ~1, 0) if inst is not None else 0
            print(path, "picture", cp, kind)


for p in sys.argv[1:]:
    try:
        report(p)
    except Exception as error:  # a file the reader cannot follow
        print(p, "error", type(error).__name__)
