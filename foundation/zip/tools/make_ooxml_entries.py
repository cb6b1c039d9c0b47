#!/usr/bin/python3
"""Writes tests/data/ooxml_entries.tsv: python zipfile's view of every package of the corpus's ooxml
folder, one line per entry in directory order: package (relative to the corpus), entry name as its
bytes are stored (UTF-8 or code page 437 text kept byte for byte), method, compressed size,
uncompressed size and CRC-32 (hex) of the content zipfile reads. The zip reader test compares what
it inflates from each entry's raw range with these lines.

Run from the project root: /usr/bin/python3 foundation/zip/tools/make_ooxml_entries.py
"""
import binascii
import os
import sys
import zipfile

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
corpus = os.path.join(os.path.dirname(root), 'shared', 'corpus')
if len(sys.argv) > 1:
    corpus = sys.argv[1]
out_path = os.path.join(root, 'foundation', 'zip', 'tests', 'data', 'ooxml_entries.tsv')

lines = []
folder = os.path.join(corpus, 'ooxml')
for sub in sorted(os.listdir(folder)):
    for name in sorted(os.listdir(os.path.join(folder, sub))):
        path = os.path.join(folder, sub, name)
        rel = 'ooxml/%s/%s' % (sub, name)
        try:
            z = zipfile.ZipFile(path)
        except zipfile.BadZipFile:
            continue
        for info in z.infolist():
            raw = info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
            if b'\t' in raw or b'\n' in raw:
                continue
            data = z.read(info)
            crc = binascii.crc32(data) & 0xffffffff
            lines.append(b'\t'.join([rel.encode(), raw, b'%d' % info.compress_type,
                                     b'%d' % info.compress_size, b'%d' % len(data), b'%08x' % crc]))
os.makedirs(os.path.dirname(out_path), exist_ok=True)
with open(out_path, 'wb') as f:
    f.write(b'\n'.join(lines) + b'\n')
print('%d entries' % len(lines))
