#!/usr/bin/python3
"""Writes tests/data/blank_docx_peers.txt: what peers make of the blank package of a new document.
Give it the package the blank-package test leaves in its scratch folder (blank.docx). The file
starts with python zipfile's name, size and CRC-32 of each entry (the test checks that its package
still has exactly these entries), then python-docx's reading (paragraphs, their text, the section's
page size and margins in twips) and LibreOffice's (the page count of a PDF export and the text of a
plain-text export).

Needs python3-docx and LibreOffice (soffice). Run from the project root:
/usr/bin/python3 word/docx/tools/make_blank_expected.py <blank.docx>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import docx

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
out_path = os.path.join(root, 'word', 'docx', 'tests', 'data', 'blank_docx_peers.txt')
package = sys.argv[1]

lines = []
with zipfile.ZipFile(package) as z:
    assert z.testzip() is None
    for info in z.infolist():
        lines.append('%s\t%d\t%08x' % (info.filename, info.file_size, info.CRC))

d = docx.Document(package)
texts = [p.text for p in d.paragraphs]
lines.append('python-docx: paragraphs %d, text %s' % (len(texts), ' | '.join(repr(t) for t in texts)))
s = d.sections[0]
twips = lambda v: int(round(v / 635))
lines.append('python-docx: section %d x %d twips' % (twips(s.page_width), twips(s.page_height)))
lines.append('python-docx: margins top %d right %d bottom %d left %d, header %d, footer %d' % (
    twips(s.top_margin), twips(s.right_margin), twips(s.bottom_margin), twips(s.left_margin),
    twips(s.header_distance), twips(s.footer_distance)))

with tempfile.TemporaryDirectory() as work:
    copy = os.path.join(work, 'blank.docx')
    shutil.copy(package, copy)
    profile = 'file://' + os.path.join(work, 'profile')
    for target in ('pdf', 'txt:Text'):
        subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', target,
                        '--outdir', work, copy], check=True, capture_output=True, timeout=300)
    with open(os.path.join(work, 'blank.pdf'), 'rb') as f:
        pages = len(re.findall(rb'/Type\s*/Page[^s]', f.read()))
    with open(os.path.join(work, 'blank.txt'), 'rb') as f:
        text = f.read()
    lines.append('libreoffice: pages %d' % pages)
    lines.append('libreoffice: text %r' % text)

with open(out_path, 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
print('\n'.join(lines))
