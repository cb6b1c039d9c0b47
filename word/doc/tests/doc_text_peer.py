# Independent reading of Word 97-2003 files with olefile, for DocCorpusTest: each story's text through the
# piece table of the CLX (with the story text's clean-ups: U+F0xx as U+00xx, a zero character as "_", 8-bit
# pieces as cp1252 with its gaps as "_"), the font table (family and name) and the bookmark names. One line
# per item, texts as hexadecimal UTF-16LE:
#   <file> story <name> <hex>     <file> font <index> <family> <hex>     <file> bookmark <index> <hex>
#   <file> skip                   <file> error <what>
import struct
import sys

import olefile

STORIES = ["main", "footnotes", "headers", "macros", "comments", "endnotes", "textboxes", "headertextboxes"]


def cp1252(byte):
    try:
        return bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:
        return "_"


def clean(text):
    out = []
    for ch in text:
        code = ord(ch)
        if 0xF000 <= code <= 0xF0FF:
            ch = chr(code - 0xF000)
        if ch == "\0":
            ch = "_"
        out.append(ch)
    return "".join(out)


def hexed(text):
    return text.encode("utf-16-le").hex()


def pieces(table, fc, lcb):
    at, end = fc, fc + lcb
    while at < end:
        kind = table[at]
        if kind == 1:
            (size,) = struct.unpack_from("<H", table, at + 1)
            at += 3 + size
        elif kind == 2:
            (plc,) = struct.unpack_from("<I", table, at + 1)
            n = (plc - 4) // 12
            cps = struct.unpack_from("<%dI" % (n + 1), table, at + 5)
            result = []
            for i in range(n):
                _, stored, _ = struct.unpack_from("<HIH", table, at + 5 + 4 * (n + 1) + 8 * i)
                result.append((cps[i], cps[i + 1], stored))
            return result
        else:
            raise ValueError("CLX entry %d" % kind)
    raise ValueError("no piece table")


def text_of(document, table_pieces, start, end):
    out = []
    for cp_start, cp_end, stored in table_pieces:
        lo, hi = max(start, cp_start), min(end, cp_end)
        if lo >= hi:
            continue
        if stored & 0x40000000:
            base = (stored >> 1) & 0x1FFFFFFF
            out.append("".join(cp1252(b) for b in document[base + lo - cp_start:base + hi - cp_start]))
        else:
            raw = document[stored + 2 * (lo - cp_start):stored + 2 * (hi - cp_start)]
            out.append(raw.decode("utf-16-le", "surrogatepass"))
    return clean("".join(out))


def sttb(table, fc, lcb):
    data = table[fc:fc + lcb]
    (first,) = struct.unpack_from("<H", data, 0)
    extended = first == 0xFFFF
    at = 2 if extended else 0
    count, extra = struct.unpack_from("<HH", data, at)
    at += 4
    entries = []
    for _ in range(count):
        if extended:
            (chars,) = struct.unpack_from("<H", data, at)
            entries.append(data[at + 2:at + 2 + 2 * chars])
            at += 2 + 2 * chars + extra
        else:
            chars = data[at]
            entries.append(data[at:at + 1 + chars])
            at += 1 + chars + extra
    return extended, entries


def report(path):
    ole = olefile.OleFileIO(path)
    document = ole.openstream("WordDocument").read()
    ident, = struct.unpack_from("<H", document, 0)
    flags, = struct.unpack_from("<H", document, 10)
    if ident != 0xA5EC or flags & 0x0100:
        print(path, "skip")
        return
    table = ole.openstream("1Table" if flags & 0x0200 else "0Table").read()
    ccp = struct.unpack_from("<8I", document, 76)

    def pair(index):
        return struct.unpack_from("<II", document, 154 + 8 * index)

    table_pieces = pieces(table, *pair(33))
    at = 0
    for name, length in zip(STORIES, ccp):
        if length:
            print(path, "story", name, hexed(text_of(document, table_pieces, at, at + length)))
        at += length
    fc, lcb = pair(15)
    if lcb:
        _, fonts = sttb(table, fc, lcb)
        for index, ffn in enumerate(fonts):
            family = (ffn[1] >> 4) & 7 if len(ffn) > 1 else 0
            name = []
            for i in range(40, len(ffn) - 1, 2):
                (unit,) = struct.unpack_from("<H", ffn, i)
                if unit == 0:
                    break
                name.append(chr(unit))
            print(path, "font", index, family, hexed("".join(name)))
    fc, lcb = pair(21)
    if lcb:
        extended, names = sttb(table, fc, lcb)
        for index, raw in enumerate(names):
            text = raw.decode("utf-16-le") if extended else "".join(cp1252(b) for b in raw[1:])
            print(path, "bookmark", index, hexed(text))


for path in sys.argv[1:]:
    try:
        report(path)
    except Exception as error:  # a file this reader cannot take is left to the other checks
        print(path, "error", type(error).__name__)
