#!/usr/bin/python3
"""Lists every relationship of every relationships part of a package as a plain reader sees it: one
line per distinct Id (the first one written wins), "<rels part>\t<Id>\t<part name or ->". Part names
follow the package rules with nothing but the standard library: a leading '/' starts from the root,
'..' climbs (above the root names nothing), %XX escapes are decoded, and External targets, URIs with a
scheme and folders name no part."""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET
from urllib.parse import unquote_to_bytes

NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def source_folder(rels):
    folder = rels[: rels.rfind("/") + 1]
    return folder[: -len("_rels/")] if folder.endswith("_rels/") else ""


def resolve(folder, target, external):
    if external:
        return None
    t = re.split(r"[?#]", target, maxsplit=1)[0]
    if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", t) or t.startswith("//") or t == "" or t.endswith("/"):
        return None
    segments = [] if t.startswith("/") else [s for s in folder.split("/") if s]
    last = None
    for raw in t.split("/"):
        s = unquote_to_bytes(raw)
        if b"/" in s or b"\\" in s or b"\0" in s:
            return None
        last = s
        if s in (b"", b"."):
            continue
        if s == b"..":
            if not segments:
                return None
            segments.pop()
            continue
        segments.append(s.decode("utf-8", "surrogateescape"))
    if last in (b".", b"..") or not segments:
        return None
    return "/".join(segments)


out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        name = info.filename
        if not name.endswith(".rels"):
            continue
        try:
            root = ET.fromstring(z.read(info))
        except ET.ParseError:
            continue
        seen = set()
        for r in root.iter(NS + "Relationship"):
            rid, target = r.get("Id"), r.get("Target")
            if rid is None or target is None or rid in seen:
                continue
            seen.add(rid)
            part = resolve(source_folder(name), target, r.get("TargetMode") == "External")
            line = "%s\t%s\t%s\n" % (name, rid, part if part is not None else "-")
            out.write(line.encode("utf-8", "surrogateescape"))
