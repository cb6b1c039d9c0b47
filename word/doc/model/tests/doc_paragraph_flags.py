# Independent reading, with olefile, of the table membership each character of a .doc's main text gets
# from the paragraph run at its own FC (as readers that look paragraph properties up by the text's FC
# do): one line of ccpText flags, "t" in a table (sprm 0x2416 set), "-" outside one, "?" no run at all.
#   doc_paragraph_flags.py FILE.doc
import struct
import sys

import olefile

SIZES = {0: 1, 1: 1, 2: 2, 3: 4, 4: 2, 5: 2, 7: 3}


def in_table(grpprl):
    i = 0
    while i + 2 <= len(grpprl):
        op, = struct.unpack_from("<H", grpprl, i)
        i += 2
        spra = op >> 13
        if spra == 6:
            if op in (0xD606, 0xD608):
                size = struct.unpack_from("<H", grpprl, i)[0] + 1
            else:
                size = grpprl[i] + 1
        else:
            size = SIZES[spra]
        if op == 0x2416:
            return grpprl[i] != 0
        i += size
    return False


def main(path):
    ole = olefile.OleFileIO(path)
    document = ole.openstream("WordDocument").read()
    flags, = struct.unpack_from("<H", document, 0x0A)
    table = ole.openstream("1Table" if flags & 0x200 else "0Table").read()
    ccp_text, = struct.unpack_from("<I", document, 0x4C)

    def pair(index):
        return struct.unpack_from("<II", document, 0x9A + 8 * index)

    clx_fc, clx_lcb = pair(33)
    clx = table[clx_fc:clx_fc + clx_lcb]
    i = 0
    while clx[i] == 1:
        i += 3 + struct.unpack_from("<H", clx, i + 1)[0]
    lcb, = struct.unpack_from("<I", clx, i + 1)
    plc = clx[i + 5:i + 5 + lcb]
    n = (lcb - 4) // 12
    cps = struct.unpack_from("<%dI" % (n + 1), plc, 0)
    pieces = []
    for k in range(n):
        fc, = struct.unpack_from("<I", plc, 4 * (n + 1) + 8 * k + 2)
        compressed = bool(fc & 0x40000000)
        fc &= 0x3FFFFFFF
        pieces.append((cps[k], cps[k + 1], fc // 2 if compressed else fc, 1 if compressed else 2))

    bte_fc, bte_lcb = pair(13)
    bins = (bte_lcb - 4) // 8
    runs = []
    for pn in struct.unpack_from("<%dI" % bins, table, bte_fc + 4 * (bins + 1)):
        page = document[pn * 512:pn * 512 + 512]
        crun = page[511]
        rgfc = struct.unpack_from("<%dI" % (crun + 1), page, 0)
        for k in range(crun):
            offset = 2 * page[4 * (crun + 1) + 13 * k]
            grpprl = b""
            if offset:
                cb = page[offset]
                papx = page[offset + 2:offset + 2 + 2 * page[offset + 1]] if cb == 0 else \
                    page[offset + 1:offset + 2 * cb]
                grpprl = papx[2:]
            runs.append((rgfc[k], rgfc[k + 1], in_table(grpprl)))

    out = []
    for cp in range(ccp_text):
        piece = next(p for p in pieces if p[0] <= cp < p[1])
        fc = piece[2] + (cp - piece[0]) * piece[3]
        run = next((r for r in runs if r[0] <= fc < r[1]), None)
        out.append("?" if run is None else "t" if run[2] else "-")
    print("".join(out))


main(sys.argv[1])
