#!/usr/bin/python3
"""Checks a saved .pptx as python's zipfile and XML parser read it: every entry's bytes match their CRC, no
entry name comes twice, and every XML part (.xml, .rels) parses. Prints "ok", or one line per problem and
exits with 1."""
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

problems = []
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        names = [info.filename for info in z.infolist()]
        for name in sorted({n for n in names if names.count(n) > 1}):
            problems.append("entry %s comes %d times" % (name, names.count(name)))
        for info in z.infolist():
            try:
                data = z.read(info)
            except Exception as e:  # a bad CRC or a broken stream
                problems.append("entry %s unreadable: %s" % (info.filename, e))
                continue
            if info.filename.endswith((".xml", ".rels")):
                try:
                    ElementTree.fromstring(data)
                except ElementTree.ParseError as e:
                    problems.append("part %s not well formed: %s" % (info.filename, e))
except (OSError, zipfile.BadZipFile) as e:
    problems.append("no zip archive: %s" % e)
print("\n".join(problems) if problems else "ok")
sys.exit(1 if problems else 0)
