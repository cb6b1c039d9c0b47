#!/usr/bin/python3
"""Writes tests/data/rels_expected.tsv: lxml's reading of every relationships part (*.rels) of the
corpus's ooxml packages. One line per relationship: package (relative to the corpus), part name, Id,
Target (entities decoded, as lxml gives it), 1 for TargetMode="External" else 0, and the package
entry the target names (percent escapes decoded, joined to the part's folder and normalised with
posixpath, matched without regard to case; empty for external targets and for targets naming no
entry of the package); within a part the
lines are ordered by Id (byte order; equal ids in document order), the order of the relationships
part's table. A part lxml cannot parse gets one line with the Id "!unparsable" and is not compared.
A relationship whose element does not use the plain names Relationships/Relationship (a namespace
prefix) is marked with the Id "!prefixed": the part reader looks for the plain names only, as
packages write them.

Run from the project root: /usr/bin/python3 word/docx/tools/make_rels_expected.py
"""
import os
import posixpath
import sys
import urllib.parse
import zipfile

from lxml import etree

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
corpus = os.path.join(os.path.dirname(root), 'shared', 'corpus')
if len(sys.argv) > 1:
    corpus = sys.argv[1]
out_path = os.path.join(root, 'word', 'docx', 'tests', 'data', 'rels_expected.tsv')

NS = '{http://schemas.openxmlformats.org/package/2006/relationships}'
parser = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=False)



def entry_named(names, rels_name, target, external):
    if external == '1':
        return ''
    path = urllib.parse.unquote(target.split('#')[0])
    source_folder = posixpath.dirname(posixpath.dirname(rels_name))
    full = path if path.startswith('/') else '/' + posixpath.join(source_folder, path)
    full = posixpath.normpath(full).lstrip('/')
    return names.get(full.lower(), '')


lines = []
folder = os.path.join(corpus, 'ooxml')
for sub in sorted(os.listdir(folder)):
    for name in sorted(os.listdir(os.path.join(folder, sub))):
        rel = 'ooxml/%s/%s' % (sub, name)
        try:
            z = zipfile.ZipFile(os.path.join(folder, sub, name))
        except zipfile.BadZipFile:
            continue
        seen = set()
        names = {}
        for i in z.infolist():
            names[i.filename.lower()] = i.filename
        for info in z.infolist():
            if not info.filename.endswith('.rels') or info.filename in seen:
                continue
            if '\t' in info.filename or '\n' in info.filename:
                continue
            # The reader finds the last entry of a name, as the package reader does.
            seen.add(info.filename)
            data = z.read([i for i in z.infolist() if i.filename == info.filename][-1])
            try:
                doc = etree.fromstring(data, parser)
            except etree.XMLSyntaxError:
                lines.append((rel, info.filename, '!unparsable', '', '0', ''))
                continue
            rows = []
            if doc.tag == NS + 'Relationships' and doc.prefix is None:
                for element in doc:
                    if not isinstance(element.tag, str) or etree.QName(element).localname != 'Relationship':
                        continue
                    if element.tag != NS + 'Relationship' or element.prefix is not None:
                        rows.append(('!prefixed', '', '0'))
                        continue
                    rid, target = element.get('Id'), element.get('Target')
                    if rid is None or target is None:
                        continue
                    external = '1' if element.get('TargetMode') == 'External' else '0'
                    rows.append((rid, target, external))
            else:
                rows.append(('!prefixed', '', '0'))
            rows = sorted(rows, key=lambda r: r[0].encode('utf-8'))
            for rid, target, external in rows:
                if any(c in rid + target for c in '\t\n'):
                    continue
                lines.append((rel, info.filename, rid, target, external,
                              entry_named(names, info.filename, target, external)))

os.makedirs(os.path.dirname(out_path), exist_ok=True)
with open(out_path, 'wb') as f:
    for line in lines:
        f.write('\t'.join(line).encode('utf-8') + b'\n')
print('%d relationships' % len(lines))
