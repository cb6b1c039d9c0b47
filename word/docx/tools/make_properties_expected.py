#!/usr/bin/python3
"""Writes tests/data/properties_expected.tsv: the resolved paragraph and run properties of every
paragraph and run of the corpus's .docx and .docm packages, as python-docx and lxml read them.

Paragraphs are every w:p of word/document.xml in document order (table cells and text boxes
included); runs are the w:r whose nearest w:p is that paragraph, in document order. python-docx gives
each paragraph's style (the default paragraph style when it names none or an unknown one) and each
style's base chain; lxml reads the elements. A property is resolved from the first place that sets
it: for a paragraph the direct w:pPr, then the paragraph style chain (child first), then
w:docDefaults/w:pPrDefault; for a run the direct w:rPr, then the run style chain (w:rStyle), then the
paragraph style chain, then w:docDefaults/w:rPrDefault. Tab stops are laid down from the defaults
up to the direct ones, a "clear" tab removing the stop at its position. When the package has no
w:docDefaults, or no w:pPrDefault / w:rPrDefault in it, the suite's defaults apply: line 276 auto and
space after 200 without w:pPrDefault (240 and 0 with it), size 22 half-points without w:rPrDefault
(20 with it), the theme's minor font.

Lines (tab-separated):
  P package paragraph style jc left right firstLine before after line lineRule tabs numId ilvl
  R package paragraph run rStyle b i u strike caps sz color highlight font
Values are as written in the XML (names, decimal numbers, colours); an unset value is empty, a
toggle is 1 or 0; firstLine is negative for a hanging indent; tabs are "pos:kind" joined by commas
in position order; font is the ascii font name, a theme reference replaced by the theme's typeface.
python-docx opens only the .docx main-part content type: a .docm is read from a temporary copy
whose [Content_Types].xml names its main part with the .docx type (the parts are unchanged). A
package python-docx cannot open gets the single line "X package".

Run from the project root: /usr/bin/python3 word/docx/tools/make_properties_expected.py
"""
import os
import shutil
import sys
import tempfile
import zipfile

import docx
from docx.enum.style import WD_STYLE_TYPE
from docx.oxml.ns import qn
from docx.text.paragraph import Paragraph
from lxml import etree

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
corpus = os.path.join(os.path.dirname(root), 'shared', 'corpus')
if len(sys.argv) > 1:
    corpus = sys.argv[1]
out_path = os.path.join(root, 'word', 'docx', 'tests', 'data', 'properties_expected.tsv')
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
parser = etree.XMLParser(resolve_entities=False, no_network=True)
TOGGLES = ['b', 'i', 'strike', 'caps']


def on(e):
    v = e.get(qn('w:val'))
    return 1 if v is None or v in ('1', 'true', 'on') else 0


def chain(style):
    out, seen = [], set()
    while style is not None and style.style_id not in seen:
        seen.add(style.style_id)
        out.append(style.element)
        style = style.base_style
    return out


def style_chain(styles, style_id, kind):
    for s in styles:
        if s.style_id == style_id and s.type == kind:
            return chain(s)
    return []


def theme_fonts(z):
    major = minor = None
    names = z.namelist()
    for n in names:
        if n.startswith('word/theme/') and n.endswith('.xml'):
            t = etree.fromstring(z.read(n), parser)
            m = t.find('.//%smajorFont/%slatin' % (A, A))
            n2 = t.find('.//%sminorFont/%slatin' % (A, A))
            major = m.get('typeface') if m is not None else None
            minor = n2.get('typeface') if n2 is not None else None
            break
    return major, minor


def rpr_font(rpr, major, minor):
    f = rpr.find(qn('w:rFonts')) if rpr is not None else None
    if f is None:
        return None
    for attr, theme in (('w:asciiTheme', True), ('w:ascii', False), ('w:hAnsiTheme', True), ('w:hAnsi', False)):
        v = f.get(qn(attr))
        if v is not None:
            if theme:
                return minor if v.startswith('minor') else major
            return v
    return None


def rpr_value(rpr, name, major, minor):
    if rpr is None:
        return None
    if name == 'font':
        return rpr_font(rpr, major, minor)
    e = rpr.find(qn('w:' + name))
    if e is None:
        return None
    if name in TOGGLES:
        return on(e)
    v = e.get(qn('w:val'))
    if name in ('sz', 'color') and v is None:
        return None
    return v if v is not None else ''


def ppr_value(ppr, name):
    if ppr is None:
        return None
    if name == 'jc':
        e = ppr.find(qn('w:jc'))
        return None if e is None else (e.get(qn('w:val')) or '')
    if name in ('left', 'right'):
        e = ppr.find(qn('w:ind'))
        return None if e is None else e.get(qn('w:' + name))
    if name == 'firstLine':
        e = ppr.find(qn('w:ind'))
        if e is None:
            return None
        if e.get(qn('w:hanging')) is not None:
            return '-' + e.get(qn('w:hanging')).lstrip('+')
        return e.get(qn('w:firstLine'))
    if name in ('before', 'after', 'line', 'lineRule'):
        e = ppr.find(qn('w:spacing'))
        return None if e is None else e.get(qn('w:' + name))
    if name in ('numId', 'ilvl'):
        e = ppr.find('%s/%s' % (qn('w:numPr'), qn('w:' + name)))
        return None if e is None else e.get(qn('w:val'))
    raise KeyError(name)


def tabs_of(ppr_list):
    stops = {}
    for ppr in ppr_list:
        if ppr is None:
            continue
        t = ppr.find(qn('w:tabs'))
        if t is None:
            continue
        for tab in t.findall(qn('w:tab')):
            pos = tab.get(qn('w:pos'))
            if pos is None:
                continue
            kind = tab.get(qn('w:val')) or ''
            if kind == 'clear':
                stops.pop(int(pos), None)
            else:
                stops[int(pos)] = kind
    return ','.join('%d:%s' % (p, stops[p]) for p in sorted(stops))


def open_document(path):
    if not path.endswith('.docm'):
        return docx.Document(path)
    work = tempfile.mkdtemp()
    try:
        copy = os.path.join(work, 'copy.docx')
        with zipfile.ZipFile(path) as zin, zipfile.ZipFile(copy, 'w', zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                data = zin.read(item.filename)
                if item.filename == '[Content_Types].xml':
                    data = data.replace(b'application/vnd.ms-word.document.macroEnabled.main+xml',
                                        b'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml')
                zout.writestr(item, data)
        return docx.Document(copy)
    finally:
        shutil.rmtree(work)


def first(values):
    for v in values:
        if v is not None:
            return v
    return None


def text(v):
    return '' if v is None else str(v)


lines = []
folder = os.path.join(corpus, 'ooxml', 'docx')
for name in sorted(os.listdir(folder)):
    if not (name.endswith('.docx') or name.endswith('.docm')):
        continue
    package = 'ooxml/docx/' + name
    try:
        document = open_document(os.path.join(folder, name))
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            major, minor = theme_fonts(z)
    except Exception:
        lines.append('X\t' + package)
        continue
    styles = list(document.styles)
    styles_element = document.styles.element
    defaults = styles_element.find(qn('w:docDefaults'))
    ppr_default = defaults.find(qn('w:pPrDefault')) if defaults is not None else None
    rpr_default = defaults.find(qn('w:rPrDefault')) if defaults is not None else None
    default_ppr = ppr_default.find(qn('w:pPr')) if ppr_default is not None else None
    default_rpr = rpr_default.find(qn('w:rPr')) if rpr_default is not None else None
    base_p = {'line': '276', 'lineRule': 'auto', 'after': '200'} if ppr_default is None else \
        {'line': '240', 'lineRule': 'auto', 'after': '0'}
    base_r = {'sz': '22' if rpr_default is None else '20', 'font': minor}
    body = document.element.body
    for pi, p in enumerate(body.iter(qn('w:p'))):
        para = Paragraph(p, document._body)
        style = para.style
        p_chain = chain(style)
        ppr_list = [p.find(qn('w:pPr'))] + [s.find(qn('w:pPr')) for s in p_chain] + [default_ppr]
        row = ['P', package, str(pi), style.style_id if style is not None else '']
        for prop in ('jc', 'left', 'right', 'firstLine', 'before', 'after', 'line', 'lineRule'):
            row.append(text(first([ppr_value(x, prop) for x in ppr_list] + [base_p.get(prop)])))
        row.append(tabs_of(list(reversed(ppr_list))))
        for prop in ('numId', 'ilvl'):
            row.append(text(first([ppr_value(x, prop) for x in ppr_list])))
        lines.append('\t'.join(row))
        p_style_rprs = [s.find(qn('w:rPr')) for s in p_chain]
        runs = [r for r in p.iter(qn('w:r')) if next(r.iterancestors(qn('w:p'))) is p]
        for ri, r in enumerate(runs):
            rpr = r.find(qn('w:rPr'))
            rstyle = rpr.find(qn('w:rStyle')) if rpr is not None else None
            rstyle_id = rstyle.get(qn('w:val')) if rstyle is not None else None
            r_chain = style_chain(styles, rstyle_id, WD_STYLE_TYPE.CHARACTER) if rstyle_id else []
            rpr_list = [rpr] + [s.find(qn('w:rPr')) for s in r_chain] + p_style_rprs + [default_rpr]
            row = ['R', package, str(pi), str(ri), text(rstyle_id)]
            for prop in ('b', 'i', 'u', 'strike', 'caps', 'sz', 'color', 'highlight', 'font'):
                v = first([rpr_value(x, prop, major, minor) for x in rpr_list] + [base_r.get(prop)])
                if v is None and prop in TOGGLES:
                    v = 0
                row.append(text(v))
            lines.append('\t'.join(row))
with open(out_path, 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
print('%d lines' % len(lines))
