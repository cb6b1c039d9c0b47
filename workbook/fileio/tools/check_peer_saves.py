#!/usr/bin/python3
"""check_peer_saves.py BUILD [--libreoffice]: saves every workbook the project opens (the corpus's
and the tree's own fixtures) with the build's xls_edit, once unchanged and once after typing 42
into Z999 of the first worksheet, and reads each save with the peers: Apache POI (.xls), xlrd
(.xls), openpyxl (.xlsx) and, with --libreoffice, LibreOffice (each file converted to .xlsx by one
soffice run, then read by openpyxl). A save must give every cell the peer read in the original
with the same value and, where the peer reads formulas (POI, openpyxl), the same formula text
(Z999 aside). Writes workbook/fileio/tests/data/peer_saves.tsv, one line per
workbook, save and peer: "same", "refuses <message>", or the count of cells that differ and the
first of them; the peers' own results on the originals ("original refused") are listed too.
This is the slow check the round-trip test stands in for in the test suite (WorkbookRoundTripTest
reads the saves against the committed POI and openpyxl tables). Needs libapache-poi-java with a
JRE, python3-xlrd, python3-openpyxl and, for --libreoffice, libreoffice-calc.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/check_peer_saves.py build-asan"""
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

warnings.filterwarnings("ignore")

import make_xls_peer_tables
import make_xlsx_peer_tables
from corpus_tables import CORPUS, DATA, ROOT, XLS_CODES, XLSX_CODES, escape, opening_workbooks, tree_workbooks
from make_xls_poi_tables import poi_readings

OUT = os.path.join(DATA, "peer_saves.tsv")
EXTENSIONS = (".xls", ".xlsx", ".xlsm", ".xltx", ".xltm")


def cells_of(lines):
    """{(sheet, A1): "kind value", then the formula text where the reader gives one} of a table's
    lines."""
    cells = {}
    for line in lines:
        fields = line.split("\t")
        formula = fields[4] if len(fields) > 4 and fields[4] else ""
        cells[(fields[0], fields[1])] = fields[2] + " " + fields[3] + (" " + formula if formula else "")
    return cells


def xlrd_cells(path):
    return cells_of(make_xls_peer_tables.dump(path))


def openpyxl_cells(path):
    return cells_of(make_xlsx_peer_tables.dump_streaming(path))


def poi_cells(readings, path):
    reading = readings.get(path)
    if isinstance(reading, str) or reading is None:
        raise RuntimeError(reading or "no reading")
    return cells_of(reading)


def compare(before, after):
    """The cells whose values differ, Z999 (the edit's own cell) aside."""
    out = []
    for key in sorted(set(before) | set(after)):
        if key[1] == "Z999":
            continue
        if before.get(key) != after.get(key):
            out.append("%s!%s %s -> %s" % (key[0], key[1], before.get(key, "(none)"), after.get(key, "(none)")))
    return out


def libreoffice_copies(paths, folder):
    """{path: the .xlsx LibreOffice makes of it}: one soffice run over all, each file under a name of
    its own, with a profile of its own."""
    source, converted = os.path.join(folder, "lo_in"), os.path.join(folder, "lo_out")
    os.makedirs(source, exist_ok=True)
    names = {}
    for i, path in enumerate(paths):
        name = "f%d%s" % (i, os.path.splitext(path)[1].lower())
        shutil.copy(path, os.path.join(source, name))
        names[path] = os.path.join(converted, "f%d.xlsx" % i)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(folder, "profile"), "--headless",
                    "--convert-to", "xlsx", "--outdir", converted] +
                   sorted(os.path.join(source, n) for n in os.listdir(source)), capture_output=True, timeout=7200)
    return names


def main():
    build = sys.argv[1]
    libreoffice = "--libreoffice" in sys.argv
    tool = os.path.join(ROOT, build, "bin", "xls_edit")
    labels = [(p, os.path.join(CORPUS, p)) for p in opening_workbooks(XLS_CODES) if p.lower().endswith(".xls")]
    labels += [(p, os.path.join(CORPUS, p)) for p in opening_workbooks(XLSX_CODES)]
    labels += [(p, os.path.join(ROOT, p)) for p in tree_workbooks(EXTENSIONS)]
    folder = tempfile.mkdtemp(prefix="peer_saves")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    saves = {}  # (label, save) -> path
    for i, (label, path) in enumerate(labels):
        ext = os.path.splitext(path)[1].lower()
        for save, operations in (("unchanged", ""), ("edited", "cell #w Z999 42")):
            target = os.path.join(folder, "%d_%s%s" % (i, save, ext))
            run = subprocess.run([tool, path, target, operations], capture_output=True, env=env)
            if run.returncode == 0:
                saves[(label, save)] = target
    xls_paths = [p for _, p in labels if p.lower().endswith(".xls")]
    xls_paths += [p for (l, _), p in saves.items() if p.lower().endswith(".xls")]
    readings = poi_readings(xls_paths)
    lo = libreoffice_copies([p for _, p in labels] + list(saves.values()), folder) if libreoffice else {}
    lines = []
    for label, path in labels:
        xls = path.lower().endswith(".xls")
        peers = [("poi", lambda p: poi_cells(readings, p)), ("xlrd", xlrd_cells)] if xls else [("openpyxl", openpyxl_cells)]
        if libreoffice:
            peers.append(("libreoffice", lambda p: openpyxl_cells(lo[p])))
        for peer, read in peers:
            try:
                before = read(path)
            except Exception as error:
                lines.append("\t".join([label, "original", peer, "refused " + escape(str(error))[:200]]))
                continue
            for save in ("unchanged", "edited"):
                if (label, save) not in saves:
                    lines.append("\t".join([label, save, peer, "not saved (the edit is refused)"]))
                    continue
                try:
                    after = read(saves[(label, save)])
                except Exception as error:
                    lines.append("\t".join([label, save, peer, "refuses " + escape(str(error))[:200]]))
                    continue
                differences = compare(before, after)
                result = "same" if not differences else "%d cells differ: %s" % (len(differences), escape(differences[0]))
                lines.append("\t".join([label, save, peer, result]))
    shutil.rmtree(folder, ignore_errors=True)
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# workbook\tsave\tpeer\tresult (made by tools/check_peer_saves.py)\n")
        out.write("".join(line + "\n" for line in lines))
    refused = [l for l in lines if "\trefuses " in l]
    print("%d lines, %d saves refused by a peer, %d with cells that differ" %
          (len(lines), len(refused), sum(1 for l in lines if "cells differ" in l)))


if __name__ == "__main__":
    main()
