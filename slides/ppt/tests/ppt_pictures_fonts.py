#!/usr/bin/env python3
"""An independent reading of a .ppt's font list and pictures (olefile, struct, zlib and hashlib only),
printing the lines pptdump --slides prints for them.

Fonts: the font entity atoms (4023) of the document's font collection, in order: the face name up to its
first zero, the character set, the pitch (low two bits of the pitch-and-family byte) and the family (its
high four bits). Pictures: the blip store entries (0xF007) of the drawing group, in order; each entry's
record in "Pictures" by its offset, its instance giving the kind, the bytes behind the identifiers and
the one-byte tag (bitmaps) or the 34-byte metafile header (metafiles, inflated with zlib unless the
header's compression byte is 0xFE); an entry whose record cannot be had prints generalErrInvalidParameter.

Usage: ppt_pictures_fonts.py FILE.ppt...  Its output for the corpus decks is committed in
data/ppt_pictures_fonts.txt, made with:
    cd <corpus>/ole2/ppt && python3 ppt_pictures_fonts.py *.ppt > data/ppt_pictures_fonts.txt
"""
import hashlib
import struct
import sys
import zlib

import olefile

KINDS = {0x216: 5, 0x3D4: 6, 0x542: 7, 0x46A: 3, 0x6E0: 4, 0x7A8: 2}


def records(d, start, end):
    at = start
    while at + 8 <= end:
        vi, t, length = struct.unpack_from("<HHI", d, at)
        length = min(length, end - at - 8)
        yield at, vi, t, length
        at += 8 + length


def find(d, start, end, types, depth=0):
    """Records of the given types anywhere under the containers from start to end, in file order."""
    out = []
    if depth > 64:
        return out
    for at, vi, t, length in records(d, start, end):
        if t in types:
            out.append((at, vi, t, length))
        elif vi & 0xF == 0xF:
            out.extend(find(d, at + 8, at + 8 + length, types, depth + 1))
    return out


def document(path):
    """(PowerPoint Document bytes, Pictures bytes or None, offset and length of the document container)."""
    ole = olefile.OleFileIO(path)
    d = ole.openstream("PowerPoint Document").read()
    pictures = ole.openstream("Pictures").read() if ole.exists("Pictures") else None
    # The document container: the current user's edit names its persist id; the newest directory
    # entry of that id gives its offset.
    cu = ole.openstream("Current User").read()
    edit_at = struct.unpack_from("<I", cu, 16)[0]
    directory = {}
    doc_id = None
    while True:
        body = d[edit_at + 8:edit_at + 8 + 28]
        previous, dir_at, persist = struct.unpack_from("<III", body, 8)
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
        if previous == 0 or previous >= edit_at:
            break
        edit_at = previous
    at = directory[doc_id]
    vi, t, length = struct.unpack_from("<HHI", d, at)
    return d, pictures, at, length


def served_pictures(d, pictures, at, length):
    """Each blip store entry as (index, kind, bytes served), kind and bytes None when it cannot be had."""
    for i, (bat, bvi, bt, blen) in enumerate(find(d, at + 8, at + 8 + length, {0xF007})):
        body = d[bat + 8:bat + 8 + blen]
        size, offset = struct.unpack_from("<I", body, 20)[0], struct.unpack_from("<I", body, 28)[0]
        if size == 0 or offset + size > len(pictures) or offset + 8 > len(pictures):
            yield i, None, None
            continue
        pvi, pt, plen = struct.unpack_from("<HHI", pictures, offset)
        instance = pvi >> 4
        kind = KINDS.get(instance & ~1)
        ids = 32 if instance & 1 else 16
        header = ids + (34 if kind and kind >= 5 else 1)
        if kind is None or plen < header or offset + 8 + plen > len(pictures):
            yield i, None, None
            continue
        data = pictures[offset + 8 + header:offset + 8 + plen]
        if kind >= 5 and pictures[offset + 8 + ids + 32] != 0xFE:
            data = zlib.decompressobj().decompress(data)
        yield i, kind, data


def main(paths):
    for path in paths:
        print("== %s" % path)
        d, pictures, at, length = document(path)
        for i, (fat, fvi, ft, flen) in enumerate(find(d, at + 8, at + 8 + length, {4023})):
            body = d[fat + 8:fat + 8 + flen]
            chars = []
            for k in range(0, min(len(body), 68) // 2 * 2, 2):
                c = struct.unpack_from("<H", body, k)[0]
                if c == 0 or len(chars) == 34:
                    break
                chars.append(chr(c))
            charset, pf = (body[64], body[67]) if len(body) >= 68 else (0, 0)
            print('font %d "%s" charset=%d pitch=%d family=%d' % (i, "".join(chars), charset, pf & 3, pf >> 4))
        if pictures is None:
            continue
        for i, kind, data in served_pictures(d, pictures, at, length):
            if kind is None:
                print("picture %d generalErrInvalidParameter" % i)
            else:
                print("picture %d kind=%d size=%d sha256=%s" % (i, kind, len(data), hashlib.sha256(data).hexdigest()))


if __name__ == "__main__":
    main(sys.argv[1:])
