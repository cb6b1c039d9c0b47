#!/usr/bin/python3
"""Prints what a plain reader finds in the slide and notes parts of presentation packages, with nothing but
the standard library (zipfile, ElementTree), for the tests of the slide part's animation index, chart
frames and the outline/notes text flattener:
- "target": "GROUP EFFECT SHAPE ST END" for every paragraph range (p:pRg) a by-paragraph build of the main
  sequence animates, in document order (the click group's and the effect's p:cTn ids, p:spTgt spid);
- "chart": "LEFT TOP WIDTH HEIGHT PARENT PART" for every chart graphic frame with a c:chart r:id (EMU; the
  enclosing group's id or 0; the chart part the relationship names, "-" when it names none);
- "block": "OBJECT RUNNING LENGTH" for every block the outline (slides) or the notes (notes slides) shows;
- "title": the title text handed to the title cache, paragraph ends as \\r, line breaks as \\v.
Takes any number of packages; one line per value: "<package file name>\t<part>\t<key>\t<value>". A part
ElementTree cannot parse gives "<package>\t<part>\terror\t-"."""
import os
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"

NODE_TYPES = {"afterEffect": 1, "afterGroup": 2, "clickEffect": 3, "clickPar": 4, "interactiveSeq": 5,
              "mainSeq": 6, "tmRoot": 7, "withEffect": 8, "withGroup": 9}
EFFECT_TYPES = {1, 2, 3, 4, 8, 9}
PLACEHOLDER_TYPES = {"body": 0, "chart": 1, "clipArt": 2, "ctrTitle": 3, "dgm": 4, "dt": 5, "ftr": 6, "hdr": 7,
                     "media": 8, "obj": 9, "pic": 10, "sldImg": 11, "sldNum": 12, "subTitle": 13, "tbl": 14,
                     "title": 15}


def decimal(text):
    m = re.match(r"\s*([0-9]*)", text or "")
    return int(m.group(1)) & 0xFFFFFFFF if m.group(1) else 0


def signed(text):
    m = re.match(r"\s*(-?[0-9]*)", text or "")
    try:
        return int(m.group(1))
    except ValueError:
        return 0


def time_node(ctn):
    """The id and node type of a p:cTn, its attributes read in order up to nodeType."""
    node_id, node_type = 0, 0
    for name, value in ctn.attrib.items():
        if name == "id":
            node_id = decimal(value)
        elif name == "nodeType":
            node_type = NODE_TYPES.get(value, 0)
            break
    return node_id, node_type


def children(element, tag):
    return [c for c in (element if element is not None else []) if c.tag == tag]


def effect_targets(ctn):
    out = []
    for lst in children(ctn, P + "childTnLst"):
        for behaviour in lst:
            if behaviour.tag not in (P + "set", P + "anim", P + "animEffect"):
                continue
            for bhvr in children(behaviour, P + "cBhvr"):
                for tgt in children(bhvr, P + "tgtEl"):
                    for sp in children(tgt, P + "spTgt"):
                        if sp.get("spid") is None:
                            continue
                        for tx in children(sp, P + "txEl"):
                            for rg in children(tx, P + "pRg"):
                                if len(rg) or rg.get("st") is None or rg.get("end") is None:
                                    continue
                                out.append((decimal(sp.get("spid")), decimal(rg.get("st")), decimal(rg.get("end"))))
    return out


def group_mode(lst, effects, depth):
    for par in children(lst, P + "par"):
        for ctn in children(par, P + "cTn"):
            node_id, node_type = time_node(ctn)
            if node_type == 0:
                for inner in children(ctn, P + "childTnLst"):
                    group_mode(inner, effects, depth + 1)
            elif node_type in EFFECT_TYPES:
                targets = effect_targets(ctn)
                if targets:
                    effects.append((node_id, targets))


def animation_targets(root):
    lines = []
    for timing in children(root, P + "timing"):
        for tn in children(timing, P + "tnLst"):
            for par in children(tn, P + "par"):
                for root_ctn in children(par, P + "cTn"):
                    if time_node(root_ctn)[1] != 7:
                        continue
                    for lst in children(root_ctn, P + "childTnLst"):
                        for seq in children(lst, P + "seq"):
                            for seq_ctn in children(seq, P + "cTn"):
                                if time_node(seq_ctn)[1] != 6:
                                    continue
                                for main in children(seq_ctn, P + "childTnLst"):
                                    for group_par in children(main, P + "par"):
                                        for gctn in children(group_par, P + "cTn"):
                                            group_id, group_type = time_node(gctn)
                                            if group_type != 0:
                                                continue
                                            effects = []
                                            for inner in children(gctn, P + "childTnLst"):
                                                group_mode(inner, effects, 1)
                                            for effect_id, targets in effects:
                                                for shape, st, end in targets:
                                                    lines.append("%d %d %d %d %d" % (group_id, effect_id, shape, st, end))
    return lines


def relationships(z, part):
    rels = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    out = {}
    try:
        root = ET.fromstring(z.read(rels))
    except (KeyError, ET.ParseError):
        return out
    for rel in root.iter(REL + "Relationship"):
        if rel.get("Id") in out or rel.get("TargetMode") == "External" or not rel.get("Target"):
            continue
        target = rel.get("Target")
        name = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(posixpath.dirname(part), target))
        out[rel.get("Id")] = name
    return out


def chart_frames(z, part, root):
    lines = []
    rels = None

    def walk(tree, parent):
        nonlocal rels
        for child in tree:
            if child.tag == P + "grpSp":
                group = 0
                for nv in children(child, P + "nvGrpSpPr"):
                    for c in children(nv, P + "cNvPr"):
                        group = decimal(c.get("id"))
                walk(child, group)
            elif child.tag == P + "graphicFrame":
                left = top = right = bottom = 0
                for xfrm in children(child, P + "xfrm"):
                    for off in children(xfrm, A + "off"):
                        left, top = signed(off.get("x")), signed(off.get("y"))
                        right += left
                        bottom += top
                    for ext in children(xfrm, A + "ext"):
                        right += decimal(ext.get("cx"))
                        bottom += decimal(ext.get("cy"))
                for graphic in children(child, A + "graphic"):
                    for data in children(graphic, A + "graphicData"):
                        if not (data.get("uri") or "").endswith("/drawingml/2006/chart"):
                            continue
                        rid = None
                        for chart in data.iter(C + "chart"):
                            if chart.get(R + "id") is not None:
                                rid = chart.get(R + "id")
                        if not rid:
                            continue
                        if rels is None:
                            rels = relationships(z, part)
                        lines.append("%d %d %d %d %d %s" % (left, top, right - left, bottom - top, parent,
                                                            rels.get(rid, "-")))

    for csld in children(root, P + "cSld"):
        for tree in children(csld, P + "spTree"):
            walk(tree, 0)
    return lines


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def body_text(body):
    text = ""
    for p in children(body, A + "p"):
        for child in p:
            if child.tag == A + "r":
                for t in children(child, A + "t"):
                    text += t.text or ""
            elif child.tag == A + "br":
                text += "\v"
        text += "\r"
    return text


def outline_blocks(root, notes):
    csld = children(root, P + "cSld")
    trees = children(csld[0], P + "spTree") if csld else []
    placeholders = []
    for tree in trees[:1]:
        for sp in children(tree, P + "sp"):
            ph = None
            for nv in children(sp, P + "nvSpPr"):
                for pr in children(nv, P + "nvPr"):
                    for found in children(pr, P + "ph"):
                        ph = found if ph is None else ph
            if ph is None:
                continue
            kind = PLACEHOLDER_TYPES.get(ph.get("type"), 0) if ph.get("type") is not None else 0
            bodies = children(sp, P + "txBody")
            if not bodies:
                continue
            if notes:
                accepted, title = kind == 0, False
            else:
                accepted, title = kind in (0, 13, 3, 15), kind in (3, 15)
            if accepted:
                placeholders.append((title, body_text(bodies[0])))
    title_entry = None
    for n, (title, _) in enumerate(placeholders):
        if title and title_entry is None:
            title_entry = n
    lines, title_text = [], None
    if notes:
        length = utf16_length(placeholders[0][1]) if placeholders else 1
        lines.append("%d %d %d" % (0x8000, 0x7FFF7FFF, length))
        return lines, None
    if title_entry is None:
        lines.append("%d %d %d" % (0x4000, 0x7FFF7FFF, 1))
    else:
        title_text = placeholders[title_entry][1]
        lines.append("%d %d %d" % (title_entry, 0x7FFF7FFF, utf16_length(title_text)))
    others = [n for n in range(len(placeholders)) if n != title_entry]
    for number, n in enumerate(others, 1):
        running = number if len(others) > 1 else 0x7FFF7FFF
        lines.append("%d %d %d" % (n, running, utf16_length(placeholders[n][1])))
    if title_text is not None and utf16_length(title_text) <= 1:
        title_text = None
    return lines, title_text


def escape(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\v", "\\v").replace("\t", "\\t").replace("\n", "\\n")


def part_number(name):
    m = re.search(r"(\d+)\.xml$", name)
    return int(m.group(1)) if m else 0


def package_lines(path):
    label = os.path.basename(path)
    out = []
    try:
        z = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError):
        return [(label, "-", "error", "-")]
    with z:
        names = [n for n in z.namelist() if re.match(r"ppt/(slides/slide|notesSlides/notesSlide)\d+\.xml$", n)]
        names.sort(key=lambda n: (n.startswith("ppt/notes"), part_number(n)))
        for name in names:
            notes = name.startswith("ppt/notesSlides/")
            try:
                root = ET.fromstring(z.read(name))
            except ET.ParseError:
                out.append((label, name, "error", "-"))
                continue
            if not notes:
                for line in animation_targets(root):
                    out.append((label, name, "target", line))
                for line in chart_frames(z, name, root):
                    out.append((label, name, "chart", line))
            blocks, title = outline_blocks(root, notes)
            for line in blocks:
                out.append((label, name, "block", line))
            if title is not None:
                out.append((label, name, "title", escape(title)))
    return out


def main():
    for path in sys.argv[1:]:
        for line in package_lines(path):
            print("\t".join(line))


if __name__ == "__main__":
    main()
