#!/usr/bin/python3
"""Writes tests/data/numbering_expected.tsv: lxml's reading of every numbering part of the corpus's
.docx and .docm packages, resolved level by level. One line per (w:num, level 0 to 8): package
(relative to the corpus), numId, level, number format code, start, 1 when a w:startOverride applied,
justification code, follower code, restart level, and the level text as UTF-16 units in hexadecimal
(placeholders are the units 0 to 8), separated by spaces.

The resolution is the numbering part's: the w:abstractNum named by the w:num (the first with that
id); a w:numStyleLink in it names a style whose w:numPr/w:numId (through its w:basedOn chain) gives
the list whose levels and overrides are read instead (one link is followed); then the w:lvlOverride
of the level: w:startOverride sets the start, a w:lvl in it is read over the abstract level and
keeps a start override read before it. Codes: w:numFmt none 255, upperRoman 1, lowerRoman 2,
upperLetter 3, lowerLetter 4, ordinal 5, bullet 23, else 0; w:lvlJc center 1, right 2, else 0;
w:suff nothing 2, space 1, else 0; w:lvlRestart only when not above the level (else the level).
Level text: "%" and a digit 1-9 is a placeholder, other "%" are literal; U+F000-U+F0FF keep their
low byte. A level without a w:lvl has start 0, format 0 and no text. Numbers are clamped as the part
clamps them (ids to 0..2^31-1, starts to 32 bits).

Run from the project root: /usr/bin/python3 word/docx/tools/make_numbering_expected.py
"""
import os
import sys
import zipfile

from lxml import etree

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
corpus = os.path.join(os.path.dirname(root), 'shared', 'corpus')
if len(sys.argv) > 1:
    corpus = sys.argv[1]
out_path = os.path.join(root, 'word', 'docx', 'tests', 'data', 'numbering_expected.tsv')

W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
parser = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=False)

FORMATS = {'none': 255, 'upperRoman': 1, 'lowerRoman': 2, 'upperLetter': 3, 'lowerLetter': 4, 'ordinal': 5,
           'bullet': 23}


def clamp(value, low, high, absent):
    if value is None:
        return absent
    s = value
    neg = False
    if s[:1] in ('-', '+'):
        neg = s[0] == '-'
        s = s[1:]
    digits = ''
    for ch in s:
        if not ('0' <= ch <= '9'):
            break
        digits += ch
    n = int(digits) if digits else 0
    n = -n if neg else n
    return max(low, min(high, n))


def ident(value, absent=0):
    return clamp(value, 0, 0x7fffffff, absent)


def text_units(value):
    units = []
    i = 0
    while i < len(value):
        ch = value[i]
        if ch == '%' and i + 1 < len(value) and '1' <= value[i + 1] <= '9':
            units.append(ord(value[i + 1]) - ord('1'))
            i += 2
            continue
        code = ord(ch)
        if 0xF000 <= code <= 0xF0FF:
            code &= 0xFF
        if code > 0xFFFF:
            code -= 0x10000
            units += [0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)]
        else:
            units.append(code)
        i += 1
    return units


def read_level(lvl, state, level, keep_start):
    before = state['start']
    for child in lvl:
        val = child.get(W + 'val')
        if child.tag == W + 'numFmt':
            state['format'] = FORMATS.get(val, 0)
        elif child.tag == W + 'lvlJc':
            state['jc'] = {'center': 1, 'right': 2}.get(val, 0)
        elif child.tag == W + 'suff':
            state['suff'] = {'nothing': 2, 'space': 1}.get(val, 0)
        elif child.tag == W + 'start':
            if val is not None:
                state['start'] = clamp(val, -2 ** 31, 2 ** 31 - 1, 0)
        elif child.tag == W + 'lvlRestart':
            restart = clamp(val, 0, 0xFFFF, level + 1)
            if restart <= level:
                state['restart'] = restart
        elif child.tag == W + 'lvlText':
            state['text'] = text_units(val or '')
    if keep_start:
        state['start'] = before


def style_num_id(styles, style_id):
    by_id = {}
    for s in styles.iter(W + 'style') if styles is not None else []:
        sid = s.get(W + 'styleId')
        if sid is not None and sid not in by_id:
            by_id[sid] = s
    seen = set()
    current = by_id.get(style_id)
    while current is not None and current.get(W + 'styleId') not in seen:
        seen.add(current.get(W + 'styleId'))
        num = current.find('%spPr/%snumPr/%snumId' % (W, W, W))
        if num is not None:
            return clamp(num.get(W + 'val'), 0, 0x7fff, 0)
        based = current.find(W + 'basedOn')
        current = by_id.get(based.get(W + 'val')) if based is not None else None
    return 0


def resolve(numbering, styles, nums, abstracts, num_id, level, follow):
    state = {'start': 0, 'format': 0, 'jc': 0, 'suff': 0, 'restart': level, 'text': [], 'overridden': 0}
    num = nums[num_id]
    abstract = abstracts.get(ident(num['abstract']))
    if abstract is None:
        return None
    linked = 0
    for child in abstract:
        if child.tag == W + 'lvl' and ident(child.get(W + 'ilvl'), -1) == level:
            read_level(child, state, level, False)
        elif child.tag == W + 'numStyleLink' and follow:
            linked = style_num_id(styles, child.get(W + 'val'))
    if linked and linked != num_id and linked in nums:
        return resolve(numbering, styles, nums, abstracts, linked, level, False)
    for override in num['element']:
        if override.tag != W + 'lvlOverride' or ident(override.get(W + 'ilvl'), -1) != level:
            continue
        for child in override:
            if child.tag == W + 'startOverride' and child.get(W + 'val') is not None:
                state['start'] = clamp(child.get(W + 'val'), -2 ** 31, 2 ** 31 - 1, 0)
                state['overridden'] = 1
            elif child.tag == W + 'lvl' and ident(child.get(W + 'ilvl'), -1) == level:
                read_level(child, state, level, state['overridden'] == 1)
    return state


lines = []
folder = os.path.join(corpus, 'ooxml', 'docx')
for name in sorted(os.listdir(folder)):
    if not (name.endswith('.docx') or name.endswith('.docm')):
        continue
    with zipfile.ZipFile(os.path.join(folder, name)) as z:
        names = z.namelist()
        if 'word/numbering.xml' not in names:
            continue
        numbering = etree.fromstring(z.read('word/numbering.xml'), parser)
        styles = etree.fromstring(z.read('word/styles.xml'), parser) if 'word/styles.xml' in names else None
    abstracts = {}
    for a in numbering.findall(W + 'abstractNum'):
        abstracts.setdefault(ident(a.get(W + 'abstractNumId')), a)
    nums = {}
    for n in numbering.findall(W + 'num'):
        num_id = ident(n.get(W + 'numId'))
        ref = n.find(W + 'abstractNumId')
        if num_id not in nums:
            nums[num_id] = {'abstract': ref.get(W + 'val') if ref is not None else None, 'element': n}
    for num_id in sorted(nums):
        for level in range(9):
            s = resolve(numbering, styles, nums, abstracts, num_id, level, True)
            if s is None:
                continue
            lines.append('\t'.join(str(x) for x in (
                'ooxml/docx/' + name, num_id, level, s['format'], s['start'], s['overridden'], s['jc'], s['suff'],
                s['restart'], ' '.join('%04X' % u for u in s['text']))))
with open(out_path, 'w', encoding='utf-8') as f:
    f.write('\n'.join(lines) + '\n')
print('%d levels' % len(lines))
