#!/usr/bin/python3
"""Checks the numbering parts the tests expect AddList to write (tests/data/numbering_written/*.xml)
with the peers and writes what they find to tests/data/numbering_written/peers.tsv. lxml parses each
part; the part is then put into a copy of a corpus package (ooxml/docx/Numbering.docx, in a temporary
folder) in place of its numbering part, and python-docx opens that copy and reads the part through
the package. One line per w:num as python-docx sees it: file, numId, abstractNumId, and for that
abstract definition the number of w:lvl, then the level 0 and level 3 texts (w:lvlText) and the
level 0 number format. A file either peer cannot read stops the script.

Run from the project root: /usr/bin/python3 word/docx/tools/check_numbering_written.py
"""
import os
import shutil
import sys
import tempfile
import zipfile

import docx
from docx.oxml.ns import qn
from lxml import etree

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
corpus = os.path.join(os.path.dirname(root), 'shared', 'corpus')
if len(sys.argv) > 1:
    corpus = sys.argv[1]
folder = os.path.join(root, 'word', 'docx', 'tests', 'data', 'numbering_written')
source = os.path.join(corpus, 'ooxml', 'docx', 'Numbering.docx')
parser = etree.XMLParser(resolve_entities=False, no_network=True)

lines = []
work = tempfile.mkdtemp()
try:
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.xml'):
            continue
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        part = etree.fromstring(data, parser)
        assert part.tag == qn('w:numbering'), name
        copy = os.path.join(work, name + '.docx')
        with zipfile.ZipFile(source) as zin, zipfile.ZipFile(copy, 'w', zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                zout.writestr(item, data if item.filename == 'word/numbering.xml' else zin.read(item.filename))
        numbering = docx.Document(copy).part.numbering_part.element
        abstracts = {a.get(qn('w:abstractNumId')): a for a in numbering.findall(qn('w:abstractNum'))}
        for num in numbering.num_lst:
            abstract_id = num.abstractNumId.val
            a = abstracts.get(str(abstract_id))
            if a is None:  # the fixture's list whose definition is missing
                lines.append('\t'.join([name, str(num.numId), str(abstract_id), 'missing']))
                continue
            lvls = a.findall(qn('w:lvl'))

            def level_value(ilvl, tag):
                for lvl in lvls:
                    if lvl.get(qn('w:ilvl')) == str(ilvl):
                        e = lvl.find(qn(tag))
                        return e.get(qn('w:val')) if e is not None else ''
                return ''

            lines.append('\t'.join([name, str(num.numId), str(abstract_id), str(len(lvls)),
                                    level_value(0, 'w:lvlText'), level_value(3, 'w:lvlText'),
                                    level_value(0, 'w:numFmt')]))
finally:
    shutil.rmtree(work)
with open(os.path.join(folder, 'peers.tsv'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
print('%d lists' % len(lines))
