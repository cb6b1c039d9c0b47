#!/usr/bin/python3
"""Prints what a plain reader finds in the theme and table-style parts of one presentation package, with
nothing but the standard library (zipfile, ElementTree): for every part under ppt/theme/, the twelve
scheme colours (the last a:srgbClr val or a:sysClr lastClr inside each slot, RRGGBB; 000000 when the slot
has none) and the Latin typefaces of the major and minor fonts ("-" for none or a theme font reference);
for the table-style part, the styleId of every a:tblStyle in document order.
Takes any number of packages; one line per value: "<package file name>\t<part>\t<key>\t<value>". A part
ElementTree cannot parse gives "<package>\t<part>\terror\t-"."""
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
SLOTS = ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
         "hlink", "folHlink"]


def hex_prefix(text):
    m = re.match(r"[0-9A-Fa-f]*", text or "")
    return (int(m.group(0), 16) & 0xFFFFFFFF) if m.group(0) else 0


def theme_lines(name, data):
    root = ET.fromstring(data)
    if root.tag == A + "theme":
        elements = root.find(A + "themeElements")
    elif root.tag == A + "themeOverride":
        elements = root
    else:
        return [(name, "root", "-")]
    out = []
    scheme = elements.find(A + "clrScheme") if elements is not None else None
    for slot in SLOTS:
        value = 0
        node = scheme.find(A + slot) if scheme is not None else None
        for child in (list(node) if node is not None else []):
            if child.tag == A + "srgbClr":
                value = hex_prefix(child.get("val"))
            elif child.tag == A + "sysClr":
                value = hex_prefix(child.get("lastClr"))
        out.append((name, slot, "%06X" % (value & 0xFFFFFF)))
    fonts = elements.find(A + "fontScheme") if elements is not None else None
    for key in ("majorFont", "minorFont"):
        face = "-"
        node = fonts.find(A + key) if fonts is not None else None
        latin = node.find(A + "latin") if node is not None else None
        if latin is not None and latin.get("typeface") is not None and not latin.get("typeface").startswith("+"):
            face = latin.get("typeface")
        out.append((name, key, face))
    return out


def table_style_lines(name, data):
    root = ET.fromstring(data)
    ids = [s.get("styleId") for s in root.iter(A + "tblStyle") if s.get("styleId") is not None]
    return [(name, "styles", " ".join(ids) if ids else "-")]


def package_lines(path):
    package = os.path.basename(path)
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            name = info.filename
            is_theme = re.match(r"^ppt/theme/[^/]+\.xml$", name)
            if not is_theme and name != "ppt/tableStyles.xml":
                continue
            try:
                data = z.read(name)
                lines = theme_lines(name, data) if is_theme else table_style_lines(name, data)
            except Exception:
                lines = [(name, "error", "-")]
            for line in lines:
                print("\t".join((package,) + line))


def main():
    for path in sys.argv[1:]:
        package_lines(path)


if __name__ == "__main__":
    main()
