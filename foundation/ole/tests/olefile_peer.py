#!/usr/bin/python3
# Test peer for the compound-file engine: compares what the engine read (or
# wrote) with what olefile reads from the same files.
#
#   olefile_peer.py MANIFEST [strict]
#
# MANIFEST lines, tab-separated:
#   FILE <path> OK|ERR          one compound file, as the engine answered it
#   STREAM <utf16le-hex-name> <dump-path>   a root-level stream and its bytes
# One output line per file: "OK <path>", "PEERFAIL <path>" (olefile refused it)
# or "MISMATCH <path>: <why>". With "strict", olefile also reports defects that
# make a file incorrect, and a file olefile refuses is a mismatch.
import sys

import olefile


def check(path, status, streams, strict):
    try:
        kwargs = {"raise_defects": olefile.DEFECT_INCORRECT} if strict else {}
        ole = olefile.OleFileIO(path, **kwargs)
    except Exception as e:  # olefile refuses it
        if strict:
            return "MISMATCH %s: olefile refuses it: %s" % (path, e)
        return "PEERFAIL %s" % path
    try:
        theirs = {}
        cut = False
        for entry in ole.listdir(streams=True, storages=False):
            if len(entry) != 1:
                continue
            theirs[entry[0]] = ole.openstream(entry).read()
            # olefile hands out what a cut chain holds; the engine must refuse it.
            cut = cut or len(theirs[entry[0]]) < ole.get_size(entry)
    except Exception as e:
        if strict:
            return "MISMATCH %s: olefile cannot read it: %s" % (path, e)
        return "PEERFAIL %s" % path
    if cut and not strict:
        return ("OK %s (a cut chain, refused)" % path if status != "OK"
                else "MISMATCH %s: a cut chain read as complete" % path)
    if status != "OK":
        return "MISMATCH %s: olefile reads it, the engine refused it" % path
    ours = {}
    for hexname, dump in streams:
        name = bytes.fromhex(hexname).decode("utf-16-le", "surrogatepass")
        with open(dump, "rb") as f:
            ours[name] = f.read()
    if sorted(ours) != sorted(theirs):
        return "MISMATCH %s: names %r vs olefile %r" % (path, sorted(ours), sorted(theirs))
    for name in ours:
        if ours[name] != theirs[name]:
            return "MISMATCH %s: bytes of %r differ (%d vs %d bytes)" % (
                path, name, len(ours[name]), len(theirs[name]))
    return "OK %s" % path


def main():
    strict = len(sys.argv) > 2 and sys.argv[2] == "strict"
    files = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "FILE":
                files.append((parts[1], parts[2], []))
            elif parts[0] == "STREAM":
                files[-1][2].append((parts[1], parts[2]))
    for path, status, streams in files:
        print(check(path, status, streams, strict))


main()
