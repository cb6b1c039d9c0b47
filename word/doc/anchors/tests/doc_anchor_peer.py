# Independent reading of the anchor plexes of Word 97-2003 files with olefile, for the anchor corpus test:
# bookmarks (start, end, name), field marks per story, footnote, endnote and comment references with the
# range of their text, section boundaries and header ranges. One line per item:
#   <file> bookmark <index> <start> <end> <hex name>     <file> field <kind> <index> <cp> <mark> <byte>
#   <file> note <kind> <index> <cp> <text start> <text end>
#   <file> section <index> <start> <end>                  <file> header <index> <start> <end>
#   <file> skip                                           <file> error <what>
import struct
import sys

import olefile


def plex(table, fc, lcb, size):
    if lcb == 0:
        return [], []
    n = (lcb - 4) // (size + 4)
    if lcb < 4 or (lcb - 4) % (size + 4) or fc + lcb > len(table):
        raise ValueError("plex")
    cps = list(struct.unpack_from("<%dI" % (n + 1), table, fc))
    data = [table[fc + 4 * (n + 1) + size * i:fc + 4 * (n + 1) + size * (i + 1)] for i in range(n)]
    return cps, data


def sttb_strings(table, fc, lcb):
    data = table[fc:fc + lcb]
    (first,) = struct.unpack_from("<H", data, 0)
    extended = first == 0xFFFF
    at = 2 if extended else 0
    count, extra = struct.unpack_from("<HH", data, at)
    at += 4
    out = []
    for _ in range(count):
        if extended:
            (chars,) = struct.unpack_from("<H", data, at)
            out.append(data[at + 2:at + 2 + 2 * chars].decode("utf-16-le", "surrogatepass"))
            at += 2 + 2 * chars + extra
        else:
            chars = data[at]
            out.append(data[at + 1:at + 1 + chars].decode("cp1252", "replace"))
            at += 1 + chars + extra
    return out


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
    starts, start_data = plex(table, *pair(22), 4)
    ends, _ = plex(table, *pair(23), 0)
    names = sttb_strings(table, *pair(21)) if pair(21)[1] else []
    for i in range(len(start_data)):
        (end_index,) = struct.unpack_from("<h", start_data[i], 0)
        lines.append("bookmark %d %d %d %s" % (i, starts[i], ends[end_index],
                                               names[i].encode("utf-16-le").hex()))
    for kind in (16, 17, 18, 19, 48, 57, 59):
        cps, data = plex(table, *pair(kind), 2)
        for i in range(len(data)):
            lines.append("field %d %d %d %d %d" % (kind, i, cps[i], data[i][0] & 0x1F, data[i][1]))
    for ref_kind, text_kind, size in ((2, 3, 2), (46, 47, 2), (4, 5, 30)):
        cps, data = plex(table, *pair(ref_kind), size)
        text_cps, _ = plex(table, *pair(text_kind), 0)
        for i in range(len(data)):
            lines.append("note %d %d %d %d %d" % (ref_kind, i, cps[i], text_cps[i], text_cps[i + 1]))
    cps, _ = plex(table, *pair(6), 12)
    for i in range(len(cps) - 1):
        lines.append("section %d %d %d" % (i, cps[i], cps[i + 1]))
    cps, _ = plex(table, *pair(11), 0)
    for i in range(len(cps) - 1):
        lines.append("header %d %d %d" % (i, cps[i], cps[i + 1]))
    for line in lines:
        print(path, line)


for path in sys.argv[1:]:
    try:
        report(path)
    except Exception as error:  # a file this reader cannot take is left to the other checks
        print(path, "error", type(error).__name__)
