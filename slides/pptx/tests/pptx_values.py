#!/usr/bin/env python3
"""Reads the presentation values of .pptx packages with zipfile and ElementTree alone, as the Open XML
model's tests compare them: the main part, slide ids and targets in order, masters, the slide size in
master units (EMU * 10 // 15875) and the show settings. Usage: pptx_values.py PACKAGE..."""
import posixpath
import sys
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
TYPES = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
}


def entry(z, name):
    for info in z.infolist():
        if info.filename.lower() == name.lower():
            return z.read(info)
    return None


def resolve(folder, target):
    target = urllib.parse.unquote(target.split("#")[0].split("?")[0])
    path = target[1:] if target.startswith("/") else posixpath.join(folder, target)
    return posixpath.normpath(path).lstrip("/")


def rels_of(z, part):
    folder, base = posixpath.split(part)
    data = entry(z, posixpath.join(folder, "_rels", base + ".rels"))
    out = {}
    if data is None:
        return out
    for r in ET.fromstring(data).iter(PR + "Relationship"):
        if r.get("TargetMode") == "External":
            continue
        out.setdefault(r.get("Id"), (r.get("Type"), resolve(folder, r.get("Target"))))
    return out


def xsd_boolean(value, default):
    return {"true": True, "1": True, "false": False, "0": False}.get(value, default)


def values(path):
    z = zipfile.ZipFile(path)
    main = None
    for r in ET.fromstring(entry(z, "_rels/.rels")).iter(PR + "Relationship"):
        if r.get("Type") == REL + "officeDocument" and r.get("Target") and r.get("TargetMode") != "External":
            main = resolve("", r.get("Target"))
            break
    ok = main is not None and any(
        o.get("PartName") and resolve("", o.get("PartName")).lower() == main.lower() and o.get("ContentType") in TYPES
        for o in ET.fromstring(entry(z, "[Content_Types].xml")).iter(CT + "Override"))
    if not ok:
        return ["refused"]
    lines = ["main " + main]
    root = ET.fromstring(entry(z, main))
    rels = rels_of(z, main)
    for s in root.iter(P + "sldId"):
        lines.append("slide %s %s" % (s.get("id"), rels.get(s.get(R + "id"), ("", "?"))[1]))
    next_master = 0x80000001
    for m in root.iter(P + "sldMasterId"):
        mid = m.get("id")
        if mid is None:
            mid, next_master = str(next_master), next_master + 1
        lines.append("master %s %s" % (mid, rels.get(m.get(R + "id"), ("", "?"))[1]))
    size = root.find(P + "sldSz")
    w, h = 5760, 4320
    if size is not None:
        w, h = int(size.get("cx")) * 10 // 15875, int(size.get("cy")) * 10 // 15875
    lines.append("size %d %d" % (w, h))
    timings, first, last, has_range = True, None, None, False
    props = [t for (ty, t) in rels.values() if ty == REL + "presProps"]
    if props and entry(z, props[0]) is not None:
        for el in ET.fromstring(entry(z, props[0])).iter():
            if el.tag == P + "showPr" and el.get("useTimings") is not None:
                timings = xsd_boolean(el.get("useTimings"), True)
            if el.tag == P + "sldRg":
                has_range = True
                first, last = el.get("st"), el.get("end")
    lines.append("show timings %d range %d %s %s" % (timings, has_range, first or "-", last or "-"))
    return lines


def main():
    for path in sys.argv[1:]:
        print("package " + posixpath.basename(path))
        try:
            for line in values(path):
                print(line)
        except Exception as error:  # a package python cannot read either
            print("unreadable %s" % type(error).__name__)


if __name__ == "__main__":
    main()
