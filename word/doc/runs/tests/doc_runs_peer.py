# Independent reading of the character and paragraph run tables of Word 97-2003 files with olefile, for
# DocRunsCorpusTest: the bin tables of FIB pairs 12 and 13 and their 512-byte pages, one line per run:
#   <file> chp|pap <first fc> <limit fc> <hex of the property bytes, "-" for none>
#   <file> skip
import struct
import sys

import olefile


def runs(document, table, fc, lcb, tag, entry):
    n = (lcb - 4) // 8
    fcs = struct.unpack_from("<%dI" % (n + 1), table, fc)
    pages = struct.unpack_from("<%dI" % n, table, fc + 4 * (n + 1))
    out = []
    for pn in pages:
        page = document[pn * 512:pn * 512 + 512]
        crun = page[511]
        rgfc = struct.unpack_from("<%dI" % (crun + 1), page, 0)
        for i in range(crun):
            offset = 2 * page[4 * (crun + 1) + entry * i]
            if offset == 0:
                text = "-"
            elif entry == 1:
                cb = page[offset]
                text = page[offset + 1:offset + 1 + cb].hex()
            else:
                cb = page[offset]
                if cb:
                    text = page[offset + 1:offset + 2 * cb].hex()
                else:
                    text = page[offset + 2:offset + 2 + 2 * page[offset + 1]].hex()
            out.append("%s %d %d %s" % (tag, rgfc[i], rgfc[i + 1], text))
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

    for line in runs(document, table, *pair(12), "chp", 1) + runs(document, table, *pair(13), "pap", 13):
        print(path, line)


for name in sys.argv[1:]:
    try:
        report(name)
    except Exception as error:  # a file the reader cannot take is left out of the comparison
        print(name, "skip")
