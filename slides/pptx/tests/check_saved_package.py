#!/usr/bin/python3
"""Checks a saved presentation package against the package it was saved from.

    check_saved_package.py OLD NEW [PART TEXT]...

Without PART TEXT pairs NEW must be OLD byte for byte. Otherwise: zipfile's testzip finds nothing, no
entry name occurs twice, NEW holds the same entry names as OLD, every entry that is not a listed part
keeps its local header, name, extra field, data and CRC byte for byte, and every listed part parses as
XML and holds TEXT inside one of its <a:t> elements. Prints one line per problem; exit status 1 when
there is any."""
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

A_NS = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


def raw_entry(data, info):
    """The local header, name, extra field, data and any data descriptor of an entry."""
    at = info.header_offset
    if data[at:at + 4] != b"PK\x03\x04":
        return None
    name_length, extra_length = struct.unpack("<HH", data[at + 26:at + 30])
    end = at + 30 + name_length + extra_length + info.compress_size
    if info.flag_bits & 0x08:
        end += 16 if data[end:end + 4] == b"PK\x07\x08" else 12
    return data[at:end]


def main(argv):
    old_path, new_path = argv[1], argv[2]
    pairs = argv[3:]
    if len(pairs) % 2:
        print("usage: check_saved_package.py OLD NEW [PART TEXT]...")
        return 2
    changed = dict(zip(pairs[0::2], pairs[1::2]))
    old = open(old_path, "rb").read()
    new = open(new_path, "rb").read()
    if not changed:
        if old != new:
            print("a save without a change rewrote the package")
            return 1
        return 0
    problems = []
    with zipfile.ZipFile(new_path) as z:
        bad = z.testzip()
        if bad is not None:
            problems.append("testzip: %s" % bad)
        names = [i.filename for i in z.infolist()]
        for name in sorted(set(n for n in names if names.count(n) > 1)):
            problems.append("entry twice: %s" % name)
        with zipfile.ZipFile(old_path) as y:
            old_names = sorted(i.filename for i in y.infolist())
            if sorted(names) != old_names:
                problems.append("entry names differ: %s" % sorted(set(names) ^ set(old_names)))
            new_infos = {i.filename: i for i in z.infolist()}
            for info in y.infolist():
                if info.filename in changed or info.filename not in new_infos:
                    continue
                other = new_infos[info.filename]
                if info.CRC != other.CRC:
                    problems.append("CRC changed: %s" % info.filename)
                if raw_entry(old, info) != raw_entry(new, other):
                    problems.append("entry bytes changed: %s" % info.filename)
        for part, text in changed.items():
            try:
                root = ET.fromstring(z.read(part))
            except Exception as e:  # any parse failure is the problem reported
                problems.append("%s does not parse: %s" % (part, e))
                continue
            runs = [t.text or "" for t in root.iter(A_NS + "t")]
            if not any(text in run for run in runs):
                problems.append("%s lacks %r" % (part, text))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
