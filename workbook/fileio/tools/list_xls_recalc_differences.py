#!/usr/bin/python3
"""Lists the formula cells whose result after our full recalculation (sheet_dump --recalc) differs from a peer's
(tests/data/recalc/<peer>/, written by make_xls_recalc_tables.py) or from the result the file
stores (peer "stored": the open's own results against the python3-xlrd tables), each with the reason, into
tests/data/recalc_differences.tsv: peer, workbook, sheet, A1 reference, reason. The tests compare
every other cell. The reasons are found by rule: a volatile function; our result equals the one
the file stores (the workbook's own program computed it) and the peer's does not; the two peers
disagree and ours equals the other one; our result equals a peer's and not the stored one;
otherwise the engine's function differs (named).

With "xlsx" after the dump the corpus .xlsx and .xlsm files are done instead: the stored results
come from the python3-openpyxl tables and the list goes to tests/data/xlsx_recalc_differences.tsv.

Run from the project root after building the dump:
  /usr/bin/python3 workbook/fileio/tools/list_xls_recalc_differences.py BUILD/bin/sheet_dump [xlsx]"""
import os
import re
import subprocess
import sys
from corpus_tables import CORPUS, DATA, XLS_CODES, XLSX_CODES, opening_workbooks

PEERS = ("gnumeric", "libreoffice")
VOLATILE = re.compile(r"\b(NOW|TODAY|RAND|RANDBETWEEN)\(")
FUNCTION = re.compile(r"\b([A-Z][A-Z0-9.]*)\(")


def table(path):
    cells = {}
    if not os.path.exists(path):
        return None
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 4:
            cells[(f[0], f[1])] = (f[2], f[3])
    return cells


def same(ours, theirs, peer):
    """The test's comparison: numbers to 1e-9 relative; LibreOffice's 1 and 0 stand for TRUE and
    FALSE when it did not format the result as a truth value."""
    if ours[0] == "bool" and theirs[0] == "number" and peer == "libreoffice":
        return theirs[1] == ("1" if ours[1] == "TRUE" else "0")
    if ours[0] != theirs[0]:
        return False
    if ours[0] != "number":
        return ours[1] == theirs[1]
    a, b = float(ours[1]), float(theirs[1])
    return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b))


XLSX = "xlsx" in sys.argv[2:]
STORED = "openpyxl" if XLSX else "xlrd"
OUT = "xlsx_recalc_differences.tsv" if XLSX else "recalc_differences.tsv"


def main():
    dump = sys.argv[1]
    out = ["# peer\tworkbook\tsheet\tcell\treason"]
    # The reasons the list accepts stay as its header states them: the test fails a line whose
    # reason is not among them, so a new reason is a deliberate edit of the header.
    if os.path.exists(os.path.join(DATA, OUT)):
        with open(os.path.join(DATA, OUT), encoding="utf-8") as old:
            out += [l.rstrip("\n") for l in old if l.startswith("# reason") or l.startswith("# The reasons")]
    for path in opening_workbooks(XLSX_CODES if XLSX else XLS_CODES):
        name = path.replace("/", "__") + ".tsv"
        tables = {peer: table(os.path.join(DATA, "recalc", peer, name)) for peer in PEERS}
        if not any(tables.values()):
            continue
        cached = table(os.path.join(DATA, STORED, name)) or {}
        def cells(option):
            result = subprocess.run([dump] + option + [os.path.join(CORPUS, path)], capture_output=True, check=True)
            values, texts = {}, {}
            for line in result.stdout.decode("utf-8").split("\n"):
                f = line.split("\t")
                if len(f) >= 5:
                    values[(f[0], f[1])] = (f[2], f[3])
                    texts[(f[0], f[1])] = f[4]
            return values, texts
        # The peers are compared with what the engine computes, the stored results with what the open shows.
        ours, formulas = cells(["--recalc"])
        opened, _ = cells([])
        for peer in PEERS:
            other = tables[PEERS[1 - PEERS.index(peer)]] or {}
            for key, theirs in sorted((tables[peer] or {}).items()):
                mine = ours.get(key, ("empty", ""))
                if same(mine, theirs, peer):
                    continue
                formula = formulas.get(key, "")
                if VOLATILE.search(formula):
                    reason = "volatile: the result depends on the day or on chance"
                elif key in cached and same(mine, cached[key], "xlrd"):
                    reason = "ours equals the result the file stores; %s computes another" % peer
                elif key in other and same(mine, other[key], PEERS[1 - PEERS.index(peer)]):
                    reason = "the peers disagree; ours equals %s" % PEERS[1 - PEERS.index(peer)]
                else:
                    names = FUNCTION.findall(formula)
                    reason = "the engine differs (%s)" % (", ".join(sorted(set(names))) if names else "operators")
                out.append("\t".join([peer, path, key[0], key[1], reason]))
        # Formula cells whose result changed from the stored one (the .xls test reads these; the
        # packages' stored results are compared with openpyxl's reading by the package tests).
        for key, mine in sorted(opened.items() if not XLSX else []):
            if not formulas.get(key) or key not in cached or same(mine, cached[key], "xlrd"):
                continue
            agreeing = [p for p in PEERS if tables[p] and key in tables[p] and same(mine, tables[p][key], p)]
            if VOLATILE.search(formulas[key]):
                reason = "volatile: the result depends on the day or on chance"
            elif agreeing:
                reason = "the stored result is not what %s %s either" % (
                    " and ".join(agreeing), "computes" if len(agreeing) == 1 else "compute")
            else:
                names = FUNCTION.findall(formulas[key])
                reason = "the engine differs (%s)" % (", ".join(sorted(set(names))) if names else "operators")
            out.append("\t".join(["stored", path, key[0], key[1], reason]))
    with open(os.path.join(DATA, OUT), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
