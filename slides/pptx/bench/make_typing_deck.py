#!/usr/bin/python3
"""Writes a one-slide .pptx whose slide part is about the given number of bytes: a title, the body that
the typing benchmark types into (first in the shape tree, so every edit moves the bytes behind it), then
text boxes up to the size.  Usage: make_typing_deck.py OUT.pptx SLIDE_BYTES"""
import sys
import zipfile

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'


def sp(shape_id, ph, text):
    nv = '<p:ph type="%s"%s/>' % (ph, ' idx="1"' if ph == 'body' else '') if ph else ''
    box = '' if ph else ' txBox="1"'
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="S%d"/><p:cNvSpPr%s/><p:nvPr>%s</p:nvPr></p:nvSpPr>'
            '<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" dirty="0"/>'
            '<a:t>%s</a:t></a:r></a:p></p:txBody></p:sp>' % (shape_id, shape_id, box, nv, text))


def part(root, shapes, extra=''):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<p:%s %s><p:cSld><p:spTree>'
            '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            '%s</p:spTree></p:cSld>%s</p:%s>' % (root, NS, shapes, extra, root))


def rels(pairs):
    body = ''.join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i + 1, REL, t, target)
                   for i, (t, target) in enumerate(pairs))
    return ('<?xml version="1.0"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % body)


def main():
    out, size = sys.argv[1], int(sys.argv[2])
    shapes = sp(2, 'title', 'Typing') + sp(3, 'body', 'The quick brown fox jumps over the lazy dog')
    n = 10
    filler = 'Filler text of a text box that only makes the slide part larger. ' * 4
    while len(shapes) < size:
        shapes += sp(n, None, filler)
        n += 1
    files = {
        '[Content_Types].xml':
            '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Override PartName="/ppt/presentation.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
            '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.presentationml.slide+xml"/></Types>',
        '_rels/.rels': rels([('officeDocument', 'ppt/presentation.xml')]),
        'ppt/presentation.xml':
            '<?xml version="1.0"?><p:presentation %s><p:sldMasterIdLst><p:sldMasterId id="2147483648" '
            'r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
            '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>' % NS,
        'ppt/_rels/presentation.xml.rels':
            rels([('slideMaster', 'slideMasters/slideMaster1.xml'), ('slide', 'slides/slide1.xml')]),
        'ppt/slides/slide1.xml': part('sld', shapes),
        'ppt/slides/_rels/slide1.xml.rels': rels([('slideLayout', '../slideLayouts/slideLayout1.xml')]),
        'ppt/slideMasters/slideMaster1.xml':
            part('sldMaster', sp(2, 'title', 'T') + sp(3, 'body', 'B'),
                 '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'),
        'ppt/slideMasters/_rels/slideMaster1.xml.rels': rels([('slideLayout', '../slideLayouts/slideLayout1.xml')]),
        'ppt/slideLayouts/slideLayout1.xml': part('sldLayout', ''),
        'ppt/slideLayouts/_rels/slideLayout1.xml.rels': rels([('slideMaster', '../slideMasters/slideMaster1.xml')]),
    }
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


if __name__ == '__main__':
    main()
