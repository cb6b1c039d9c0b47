#!/usr/bin/python3
"""Reads the relationships parts the tests expect the part writer to produce (tests/data/rels_written/
*.rels) with lxml and writes what lxml finds to tests/data/rels_written/lxml.tsv: file, Id and Target
per relationship, ordered by Id as the part's table is. A file lxml cannot parse stops the script.

Run from the project root: /usr/bin/python3 word/docx/tools/check_rels_written.py
"""
import os

from lxml import etree

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
folder = os.path.join(root, 'word', 'docx', 'tests', 'data', 'rels_written')
NS = '{http://schemas.openxmlformats.org/package/2006/relationships}'
lines = []
for name in sorted(os.listdir(folder)):
    if not name.endswith('.rels'):
        continue
    with open(os.path.join(folder, name), 'rb') as f:
        doc = etree.fromstring(f.read())
    assert doc.tag == NS + 'Relationships', name
    rows = sorted(((e.get('Id'), e.get('Target')) for e in doc if e.tag == NS + 'Relationship'),
                  key=lambda r: r[0].encode('utf-8'))
    for rid, target in rows:
        lines.append('%s\t%s\t%s' % (name, rid, target))
with open(os.path.join(folder, 'lxml.tsv'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
print('%d relationships' % len(lines))
