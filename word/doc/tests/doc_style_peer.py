# Independent reading of the style sheets and document properties of Word 97-2003 files with olefile, for
# DStshTest and DDopTest. One line per item:
#   <file> cstd <count>
#   <file> style <istd> <base> <next> <sgc> <name as hexadecimal UTF-16LE>   (non-empty slots only)
#   <file> dop <nfcFtnRef> <nFtn> <nfcEdnRef> <nEdn> <hidden>                 (defaults past the DOP's end)
#   <file> skip        <file> error <what>
import struct
import sys

import olefile


def word_at(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def style_name(std, base_size):
    (n,) = struct.unpack_from("<H", std, base_size)
    if len(std) - base_size < n:
        # An 8-bit name: its length byte, then the characters.
        length = std[base_size]
        return std[base_size + 1:base_size + 1 + length].decode("cp1252", "replace")
    return std[base_size + 2:base_size + 2 + 2 * n].decode("utf-16-le", "surrogatepass")


def report(path):
    ole = olefile.OleFileIO(path)
    document = ole.openstream("WordDocument").read()
    ident, flags = word_at(document, 0), word_at(document, 10)
    if ident != 0xA5EC or flags & 0x0100 or word_at(document, 2) < 101:
        print(path, "skip")
        return
    table = ole.openstream("1Table" if flags & 0x0200 else "0Table").read()

    def pair(index):
        return struct.unpack_from("<II", document, 154 + 8 * index)

    fc, lcb = pair(1)
    if lcb:
        sheet = table[fc:fc + lcb]
        header_size = word_at(sheet, 0)
        count, base_size = struct.unpack_from("<HH", sheet, 2)
        print(path, "cstd", count)
        at = 2 + header_size
        for istd in range(count):
            (size,) = struct.unpack_from("<H", sheet, at)
            std = sheet[at + 2:at + 2 + size]
            at += 2 + size
            if size == 0:
                continue
            w2, w4 = word_at(std, 2), word_at(std, 4)
            name = style_name(std, base_size)
            print(path, "style", istd, w2 >> 4, w4 >> 4, w2 & 15, name.encode("utf-16-le").hex())
    fc, lcb = pair(31)
    values = []
    for offset, default, decode in ((492, 0xFFFF, lambda w: w), (2, 0xFFFF, lambda w: (w >> 2) & 0x3FFF),
                                    (494, 0xFFFF, lambda w: w), (52, 0xFFFF, lambda w: (w >> 2) & 0x3FFF),
                                    (6, 0, lambda w: 1 if w & 4 else 0)):
        values.append(decode(word_at(table, fc + offset)) if offset + 2 <= lcb else default)
    print(path, "dop", *values)


for path in sys.argv[1:]:
    try:
        report(path)
    except Exception as error:  # a file this reader cannot take is left to the other checks
        print(path, "error", type(error).__name__)
