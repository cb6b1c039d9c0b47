#!/usr/bin/python3
"""Prints the slide texts of presentation packages as a plain reader (zipfile, ElementTree) finds them, for
the model's slide-text tests. Per package "package NAME", then per slide K in show order:
- "slide K ID PART";
- "object K N TYPE TEXT" for every text object N of the slide part (a title, centred-title, subtitle or body
  placeholder with a text body, a text box, a shape with text; placeholders first), TYPE its text type,
  TEXT without the closing mark of its last paragraph (escaped as pptx_slide_values.py escapes);
- "notes K TEXT": the notes page's first body placeholder's text the same way (empty without one);
- "hasnotes K 0|1": whether the slide has notes text, its closing mark counted (a notes body with a text body);
- "outline K OBJECT RUNNING LENGTH" and "notesblock K OBJECT RUNNING LENGTH": the outline's and the notes
  view's blocks of the slide;
- "title K TEXT": the slide title the model answers once the outline was read (empty without one).
Reuses the shape and text reading of pptx_slide_values.py and the block rules of pptx_timing_values.py.
Usage: pptx_text_values.py PACKAGE..."""
import os
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pptx_slide_values as sv  # noqa: E402
import pptx_timing_values as tv  # noqa: E402

P = sv.P
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
TYPE_BASE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def rels(z, part):
    """[(id, type, part name)] of a part's internal relationships, in document order."""
    name = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    try:
        root = ET.fromstring(z.read(name))
    except (KeyError, ET.ParseError):
        return []
    out = []
    for rel in root.iter(REL + "Relationship"):
        target = rel.get("Target")
        if rel.get("TargetMode") == "External" or not target:
            continue
        resolved = target[1:] if target.startswith("/") else posixpath.normpath(
            posixpath.join(posixpath.dirname(part), target))
        out.append((rel.get("Id"), rel.get("Type"), resolved))
    return out


def shapes_of(root):
    shapes = []
    for c in root:
        if c.tag != P + "cSld":
            continue
        for tree in c:
            if tree.tag != P + "spTree":
                continue
            for s in tree:
                if s.tag in sv.KINDS:
                    sv.read_shape(s, sv.KINDS[s.tag], sv.UNSET, shapes)
                elif s.tag == P + "grpSp":
                    sv.read_group(s, sv.UNSET, shapes)
    ordered = [s for s in shapes if s.flags & 2] + [s for s in shapes if not s.flags & 2]
    for s in ordered:
        if s.body is not None:
            s.index = sv.index_text(s.body, True)
            if not s.flags & 3 and len(s.index[0]) > 1:
                s.flags |= 4
    return ordered


def text_type(s):
    if s.flags & 2:
        if s.ph_type == 0:
            return {1: 7, 2: 8}.get(s.size, 1)
        if s.ph_type in (3, 13, 15):
            return {3: 6, 13: 5, 15: 0}[s.ph_type]
    return 4 if s.flags & 5 else None


def is_text_object(s):
    if s.flags & 2 and s.ph_type in (0, 3, 13, 15) and s.body is not None:
        return True
    return bool(s.flags & 5)


def handed_out(s):
    text = list(s.index[0]) if s.body is not None else []
    if text and text[-1] == 13:
        text.pop()
    return sv.escape(text)


def package_lines(path):
    z = zipfile.ZipFile(path)
    lines = ["package " + os.path.basename(path)]
    main = [p for _, t, p in rels(z, "") if t == TYPE_BASE + "officeDocument"]
    if not main:
        return lines
    presentation = ET.fromstring(z.read(main[0]))
    targets = {i: p for i, _, p in rels(z, main[0])}
    slides = []
    for lst in presentation.iter(P + "sldIdLst"):
        for sid in lst.iter(P + "sldId"):
            slides.append((int(sid.get("id")), targets.get(sid.get(R + "id"))))
    for k, (slide_id, part) in enumerate(slides):
        lines.append("slide %d %d %s" % (k, slide_id, part))
        root = ET.fromstring(z.read(part))
        objects = [s for s in shapes_of(root) if is_text_object(s)]
        for n, s in enumerate(objects):
            lines.append("object %d %d %d %s" % (k, n, text_type(s), handed_out(s)))
        notes_part = [p for _, t, p in rels(z, part) if t == TYPE_BASE + "notesSlide"]
        notes_text = ""
        has_notes = 0
        notes_blocks = ["%d %d %d" % (0x8000, 0x7FFF7FFF, 1)]
        if notes_part:
            notes_root = ET.fromstring(z.read(notes_part[0]))
            bodies = [s for s in shapes_of(notes_root) if s.flags & 2 and s.ph_type == 0]
            if bodies:
                notes_text = handed_out(bodies[0])
                has_notes = 1 if bodies[0].body is not None and bodies[0].index[0] else 0
            notes_blocks, _ = tv.outline_blocks(notes_root, True)
        lines.append("notes %d %s" % (k, notes_text))
        lines.append("hasnotes %d %d" % (k, has_notes))
        blocks, title = tv.outline_blocks(root, False)
        for b in blocks:
            lines.append("outline %d %s" % (k, b))
        for b in notes_blocks:
            lines.append("notesblock %d %s" % (k, b))
        units = list(title.encode("utf-16-le")) if title else []
        title_units = [units[i] | units[i + 1] << 8 for i in range(0, len(units), 2)]
        lines.append("title %d %s" % (k, sv.escape(title_units[:-1] if len(title_units) > 1 else [])))
    return lines


def main():
    for path in sys.argv[1:]:
        print("\n".join(package_lines(path)))


if __name__ == "__main__":
    main()
