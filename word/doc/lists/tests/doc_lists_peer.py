# Independent reading of the list tables of Word 97-2003 files with olefile, for the list tests: for
# each file one "file" line, then one line per list definition, per level and per override, or
# "skip" / "error" / "none". Simple lists are printed as read (one level); the test adds the defaults.
#   list <i> lsid=<hex> styles=<9 decimal> simple=<0|1>
#   level <list i> <level> start=<n> nfc=<n> align=<n> follow=<n> chpx=<len> papx=<len> text=<hex units>
#   lfo <i> lsid=<hex> levels=<n>
#   lfolvl <lfo i> level=<n> flags=<hex> start=<n> [start/nfc/align/text of a whole level]
import struct
import sys

import olefile


def read_lvl(table, at, end):
    if at + 28 > end:
        raise ValueError("short")
    start, nfc, flags = struct.unpack_from("<iBB", table, at)
    follow = table[at + 15]
    cb_chpx, cb_papx = table[at + 24], table[at + 25]
    at += 28 + cb_papx + cb_chpx
    if at + 2 > end:
        raise ValueError("short")
    (cch,) = struct.unpack_from("<H", table, at)
    at += 2
    if at + 2 * cch > end:
        raise ValueError("short")
    text = struct.unpack_from("<%dH" % cch, table, at)
    at += 2 * cch
    fields = "start=%d nfc=%d align=%d follow=%d chpx=%d papx=%d text=%s" % (
        start, nfc, flags & 3, follow, cb_chpx, cb_papx, ",".join("%x" % u for u in text))
    return at, fields


def dump(path):
    ole = olefile.OleFileIO(path)
    doc = ole.openstream("WordDocument").read()
    (nfib,) = struct.unpack_from("<H", doc, 2)
    (flags,) = struct.unpack_from("<H", doc, 10)
    name = "1Table" if flags & 0x0200 else "0Table"
    if nfib < 193 or flags & 0x0100 or not ole.exists(name):
        print("skip")
        return
    table = ole.openstream(name).read()
    fc_lst, lcb_lst = struct.unpack_from("<II", doc, 154 + 8 * 73)
    fc_lfo, lcb_lfo = struct.unpack_from("<II", doc, 154 + 8 * 74)
    if lcb_lst <= 2:
        print("none")
        return
    (count,) = struct.unpack_from("<H", table, fc_lst)
    lists = []
    for i in range(count):
        at = fc_lst + 2 + 28 * i
        lsid, _tplc = struct.unpack_from("<iI", table, at)
        styles = struct.unpack_from("<9H", table, at + 8)
        simple = table[at + 26] & 1
        lists.append((lsid & 0xFFFFFFFF, styles, simple))
        print("list %d lsid=%08x styles=%s simple=%d" % (i, lsid & 0xFFFFFFFF, ",".join(map(str, styles)), simple))
    at = fc_lst + 2 + 28 * count
    end = fc_lfo if lcb_lfo > 4 else len(table)
    for i, (_lsid, _styles, simple) in enumerate(lists):
        for level in range(1 if simple else 9):
            at, fields = read_lvl(table, at, end)
            print("level %d %d %s" % (i, level, fields))
    if lcb_lfo <= 4:
        return
    (n,) = struct.unpack_from("<I", table, fc_lfo)
    counts = []
    for i in range(n):
        lsid, _a, _b, clfolvl = struct.unpack_from("<iIIB", table, fc_lfo + 4 + 16 * i)
        counts.append(clfolvl)
        print("lfo %d lsid=%08x levels=%d" % (i + 1, lsid & 0xFFFFFFFF, clfolvl))
    at = fc_lfo + 4 + 16 * n
    end = fc_lfo + lcb_lfo
    for i in range(n):
        at += 4
        for _k in range(counts[i]):
            start, fl = struct.unpack_from("<iB", table, at)
            at += 8
            line = "lfolvl %d level=%d flags=%02x start=%d" % (i + 1, fl & 15, fl & 0x30, start)
            if fl & 0x20:
                at, fields = read_lvl(table, at, end)
                line += " " + fields
            print(line)


for path in sys.argv[1:]:
    print("file", path)
    try:
        dump(path)
    except Exception as error:  # unreadable containers and damaged tables are not this reader's concern
        print("error", type(error).__name__)
