#!/usr/bin/python3
"""Which corpus workbooks LibreOffice finds circular references in: every workbook the read-only
notice test opens (MANIFEST.tsv's .xls, .xlsx and .xlsm files outside hostile/ and encrypted/, and
the workbooks of this folder, named by their path in the tree) is loaded by a headless LibreOffice (python3-uno, a profile of its own), recalculated in full
(calculateAll, iterations off as LibreOffice starts) and every formula cell holding Err:522
(circular reference) is listed; a cell that reads such a cell gets the error too, so the list holds
a cycle's cells and the cells that depend on them. Cells holding Err:523 (a calculation that does
not converge: IRR, or a cycle under iteration) are listed apart; with iterations off they come from
functions that search, not from cycles.

Report (corpus_circular_libreoffice.tsv): workbook path; "circular" when some cell holds Err:522,
"none", or "refused" when LibreOffice does not load it; the Err:522 cells ("Sheet!A1 ...", sorted);
the Err:523 cells. The read-only notice test (CorpusFormulaTest) reads it: CI has no LibreOffice.

Run once from the project root with /usr/bin/python3 (the corpus beside the tree, at ../shared/corpus):
    sheet/edit/tests/data/make_corpus_circular_peer.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
CORPUS = os.path.abspath(os.path.join(ROOT, "..", "shared", "corpus"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import uno  # noqa: E402
from libreoffice_peer import office, prop  # noqa: E402
from make_formula_read_fixtures import column_letters  # noqa: E402

CIRCULAR = 522
NO_CONVERGENCE = 523
CHUNK = 20  # workbooks per office session; a session that dies takes its workbooks one by one


def corpus_workbooks():
    """The workbooks the notice test opens: the corpus's in the manifest's order, then this folder's."""
    out = []
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as manifest:
        for line in manifest:
            path = line.split("\t")[0]
            if path.startswith(("hostile/", "encrypted/")):
                continue
            if path.endswith((".xls", ".xlsx", ".xlsm")):
                out.append(path)
    folder = os.path.relpath(HERE, ROOT)
    out += [os.path.join(folder, name) for name in sorted(os.listdir(HERE)) if name.endswith((".xls", ".xlsx"))]
    return out


def full_path(path):
    return os.path.join(ROOT, path) if path.startswith("sheet/") else os.path.join(CORPUS, path)


def error_cells(doc):
    """The formula cells holding Err:522 and those holding Err:523 after a full recalculation."""
    from com.sun.star.sheet.FormulaResult import ERROR
    doc.calculateAll()
    found = {CIRCULAR: [], NO_CONVERGENCE: []}
    sheets = doc.getSheets()
    for s in range(sheets.getCount()):
        sheet = sheets.getByIndex(s)
        ranges = sheet.queryFormulaCells(ERROR)
        for address in ranges.getRangeAddresses():
            for row in range(address.StartRow, address.EndRow + 1):
                for column in range(address.StartColumn, address.EndColumn + 1):
                    error = sheet.getCellByPosition(column, row).getError()
                    if error in found:
                        found[error].append("%s!%s%d" % (sheet.getName(), column_letters(column), row + 1))
    return sorted(set(found[CIRCULAR])), sorted(set(found[NO_CONVERGENCE]))


def read_one(desktop, path):
    url = uno.systemPathToFileUrl(full_path(path))
    try:
        doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", True)))
    except Exception as error:  # noqa: BLE001 - LibreOffice's refusal is the answer
        print("LibreOffice refuses %s: %s" % (path, error), file=sys.stderr)
        return ("refused", "", "")
    if doc is None:
        return ("refused", "", "")
    try:
        circular, searching = error_cells(doc)
    finally:
        doc.close(True)
    return ("circular" if circular else "none", " ".join(circular), " ".join(searching))


def read_all(paths):
    answers = {}
    pending = list(paths)
    while pending:
        chunk, pending = pending[:CHUNK], pending[CHUNK:]
        try:
            with office(limit=1200) as (context, desktop):
                for path in chunk:
                    answers[path] = read_one(desktop, path)
        except Exception as error:  # noqa: BLE001 - the session died: its workbooks go one by one
            print("session ended (%s); retrying its workbooks alone" % error, file=sys.stderr)
            for path in chunk:
                if path in answers:
                    continue
                try:
                    with office(limit=300) as (context, desktop):
                        answers[path] = read_one(desktop, path)
                except Exception as alone:  # noqa: BLE001
                    print("LibreOffice cannot read %s: %s" % (path, alone), file=sys.stderr)
                    answers[path] = ("refused", "", "")
    return answers


def main():
    paths = corpus_workbooks()
    answers = read_all(paths)
    with open(os.path.join(HERE, "corpus_circular_libreoffice.tsv"), "w", encoding="utf-8") as out:
        out.write("# workbook\tLibreOffice after calculateAll (make_corpus_circular_peer.py)\t"
                  "cells with Err:522 (circular reference)\tcells with Err:523 (no convergence)\n")
        for path in paths:
            out.write("%s\t%s\t%s\t%s\n" % ((path,) + answers[path]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
