#!/usr/bin/python3
"""Reads slide part XML files with ElementTree, as an independent reader, and checks the text bodies.

For every file given: "PARSE <message>" when it does not parse; else one line "BODY <units>" per text
body in document order, the text as the slide model indexes it (paragraphs ended by U+000D, a:br as
U+000B, the characters of the a:t of every a:r) written as UTF-16 units in hexadecimal; and a line
"BAD <message>" for every a:p, a:r or a:br whose children break the schema's order (a:pPr only first,
a:endParaRPr only last, each at most once; a run: a:rPr only first, then exactly one a:t).

    check_text_bodies.py --package OLD NEW [OLD NEW]...

checks saved packages against the packages they were saved from. Per pair a line "== NEW", then one
line per fault that NEW has and OLD had not: "ZIP <entry>" (testzip), "TWICE <entry>", "PARSE <part>",
"TARGET <rels> <target>" (an internal relationship target that is no entry), "TYPE <part>" (no content
type), "RAW <entry>" (same content as before but other stored bytes), "<part>: BAD ..." (the order
above, in every a:p of a changed or added part), "PRG <part> <spid>" (a p:pRg past its shape's
paragraphs), "NOTESLINK <notes> -> <slides>" (notes that do not name their slide back), "NOTESSHARED
<notes>", "CUSTSHOW <show> <id>" (a custom show lists a slide the list lost); and the lines "CHANGED <part>", "ADDED <part>" and "REMOVED <part>", which are no faults."""
import posixpath
import re
import struct
import zipfile
import sys
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
PARAGRAPH_CHILDREN = {A + "pPr", A + "r", A + "br", A + "fld", A + "endParaRPr"}


def units(text):
    data = text.encode("utf-16-le")
    return " ".join("%02x%02x" % (data[i + 1], data[i]) for i in range(0, len(data), 2))


def check_paragraph(p, out):
    kids = [k.tag for k in p]
    for i, tag in enumerate(kids):
        if tag not in PARAGRAPH_CHILDREN:
            out.append("BAD a:p holds %s" % tag)
        if tag == A + "pPr" and i != 0:
            out.append("BAD a:pPr at %d" % i)
        if tag == A + "endParaRPr" and i != len(kids) - 1:
            out.append("BAD a:endParaRPr at %d of %d" % (i, len(kids)))
    for name in ("pPr", "endParaRPr"):
        if kids.count(A + name) > 1:
            out.append("BAD %d a:%s" % (kids.count(A + name), name))
    for run in p:
        inner = [k.tag for k in run]
        if run.tag == A + "r":
            body = inner[1:] if inner[:1] == [A + "rPr"] else inner
            if body != [A + "t"]:
                out.append("BAD a:r holds %s" % ",".join(t.replace(A, "a:") for t in inner))
        elif run.tag == A + "br" and inner not in ([], [A + "rPr"]):
            out.append("BAD a:br holds %s" % ",".join(inner))


def body_text(body, out):
    text = []
    for p in body.findall(A + "p"):
        check_paragraph(p, out)
        for run in p:
            if run.tag == A + "r":
                t = run.find(A + "t")
                if t is not None and t.text:
                    text.append(t.text)
            elif run.tag == A + "br":
                text.append("\x0b")
        text.append("\r")
    return "".join(text)


def raw_entry(data, info):
    """The local header, name, extra field and data of an entry."""
    at = info.header_offset
    if data[at:at + 4] != b"PK\x03\x04":
        return None
    name_length, extra_length = struct.unpack("<HH", data[at + 26:at + 30])
    return data[at:at + 30 + name_length + extra_length + info.compress_size]


def rels_source_folder(rels):
    folder = posixpath.dirname(posixpath.dirname(rels))
    return folder


def paragraph_ranges(root, part, out):
    """p:pRg elements past the paragraphs of the shape they name."""
    counts = {}
    for sp in root.iter(P + "sp"):
        c = sp.find(P + "nvSpPr/" + P + "cNvPr")
        body = sp.find(P + "txBody")
        if c is not None:
            counts[c.get("id")] = len(body.findall(A + "p")) if body is not None else 0
    for target in root.iter(P + "spTgt"):
        rg = target.find(P + "txEl/" + P + "pRg")
        if rg is None:
            continue
        spid = target.get("spid")
        try:
            st, end = int(rg.get("st")), int(rg.get("end"))
        except (TypeError, ValueError):
            out.add("PRG %s %s unreadable" % (part, spid))
            continue
        if spid not in counts or st > end or end >= counts[spid]:
            out.add("PRG %s %s" % (part, spid))


def package_faults(path, contents):
    """The faults of one package (a set of lines) and its entries' contents (name -> bytes)."""
    faults = set()
    data = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            faults.add("ZIP %s" % bad)
        infos = z.infolist()
        names = [i.filename for i in infos]
        for name in sorted(set(n for n in names if names.count(n) > 1)):
            faults.add("TWICE %s" % name)
        raws = {}
        for info in infos:
            contents[info.filename] = z.read(info)
            raws[info.filename] = raw_entry(data, info)
    present = set(contents)
    defaults, overrides = {}, set()
    roots = {}
    for name, body in contents.items():
        if not (name.endswith(".xml") or name.endswith(".rels")):
            continue
        try:
            roots[name] = ET.fromstring(body)
        except Exception as e:  # the reader's words are the message
            faults.add("PARSE %s" % name)
    types = roots.get("[Content_Types].xml")
    if types is not None:
        for child in types:
            if child.tag.endswith("Default"):
                defaults[(child.get("Extension") or "").lower()] = child.get("ContentType")
            elif child.tag.endswith("Override"):
                overrides.add((child.get("PartName") or "").lstrip("/").lower())
    for name in present:
        if name.endswith("/") or name == "[Content_Types].xml":
            continue
        ext = name.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(name) else ""
        if name.lower() not in overrides and ext not in defaults:
            faults.add("TYPE %s" % name)
    for name, root in roots.items():
        if name.endswith(".rels"):
            folder = rels_source_folder(name)
            for rel in root:
                if rel.get("TargetMode") == "External" or (rel.get("Target") or "").startswith("#"):
                    continue
                target = rel.get("Target") or ""
                resolved = target.lstrip("/") if target.startswith("/") else \
                    posixpath.normpath(posixpath.join(folder, target))
                if resolved not in present:
                    faults.add("TARGET %s %s" % (name, target))
        elif name.startswith("ppt/slides/") and root.find(".//" + P + "timing") is not None:
            paragraph_ranges(root, name, faults)
    notes_links(roots, faults)
    custom_shows(roots, faults)
    return faults, raws, roots


def custom_shows(roots, faults):
    """Every slide a custom show lists is in the slide list."""
    root = roots.get("ppt/presentation.xml")
    if root is None:
        return
    R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
    listed = set(s.get(R) for s in root.iter(P + "sldId"))
    for show in root.iter(P + "custShow"):
        for s in show.iter(P + "sld"):
            if s.get(R) not in listed:
                faults.add("CUSTSHOW %s %s" % (show.get("name"), s.get(R)))


def rel_targets(roots, rels, kind):
    """The parts the relationships of a type (its last word) in a relationships part point at."""
    root = roots.get(rels)
    if root is None:
        return []
    folder = rels_source_folder(rels)
    return [posixpath.normpath(posixpath.join(folder, r.get("Target") or ""))
            for r in root if (r.get("Type") or "").endswith("/" + kind) and r.get("TargetMode") != "External"]


def notes_links(roots, faults):
    """Each slide's notes name that slide back, and no two slides share notes."""
    owners = {}
    for rels in roots:
        m = re.match(r"ppt/slides/_rels/([^/]+)\.rels$", rels)
        if not m:
            continue
        slide = "ppt/slides/" + m.group(1)
        for notes in rel_targets(roots, rels, "notesSlide"):
            owners.setdefault(notes, []).append(slide)
            back = rel_targets(roots, posixpath.join(posixpath.dirname(notes), "_rels",
                                                     posixpath.basename(notes) + ".rels"), "slide")
            if back != [slide]:
                faults.add("NOTESLINK %s -> %s" % (notes, ",".join(back)))
    for notes, slides in owners.items():
        if len(slides) > 1:
            faults.add("NOTESSHARED %s" % notes)


def check_packages(pairs):
    status = 0
    for old_path, new_path in pairs:
        print("== %s" % new_path)
        old_contents, new_contents = {}, {}
        old_faults, old_raws, _ = package_faults(old_path, old_contents)
        new_faults, new_raws, new_roots = package_faults(new_path, new_contents)
        lines = sorted(new_faults - old_faults)
        for name in sorted(new_contents):
            if name not in old_contents:
                print("ADDED %s" % name)
            elif new_contents[name] != old_contents[name]:
                print("CHANGED %s" % name)
            elif new_raws[name] != old_raws[name]:
                lines.append("RAW %s" % name)
        for name in sorted(set(old_contents) - set(new_contents)):
            print("REMOVED %s" % name)
        for name, root in sorted(new_roots.items()):
            if old_contents.get(name) == new_contents[name] or name.endswith(".rels"):
                continue
            problems = []
            for p in root.iter(A + "p"):
                check_paragraph(p, problems)
            old_problems = []
            if name in old_contents:
                try:
                    for p in ET.fromstring(old_contents[name]).iter(A + "p"):
                        check_paragraph(p, old_problems)
                except Exception:  # an old part that did not parse has no order to keep
                    pass
            for problem in sorted(set(problems) - set(old_problems)):
                lines.append("%s: %s" % (name, problem))
        for line in lines:
            print(line)
        status |= 1 if lines else 0
    return status


if len(sys.argv) > 1 and sys.argv[1] == "--package":
    rest = sys.argv[2:]
    sys.exit(check_packages(list(zip(rest[0::2], rest[1::2]))))

for path in sys.argv[1:]:
    try:
        root = ET.parse(path).getroot()
    except Exception as e:  # the reader's own words are the message
        print("PARSE %s" % e)
        continue
    lines = []
    for element in root.iter():
        if element.tag in (P + "txBody", A + "txBody"):
            problems = []
            text = body_text(element, problems)
            lines.append("BODY %s" % units(text))
            lines.extend(problems)
    print("\n".join(lines))
