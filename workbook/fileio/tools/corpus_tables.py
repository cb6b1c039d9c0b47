"""What the spreadsheet peer-table scripts share: where the tree, the shared corpus and the tests' data
are, the corpus workbooks the pinned-code tables say open, and the escapes of the tables' texts."""

import glob
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CORPUS = os.environ.get("TESSARY_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
DATA = os.path.join(ROOT, "workbook", "fileio", "tests", "data")
XLS_CODES = os.path.join(DATA, "xls_open_codes.tsv")
XLSX_CODES = os.path.join(DATA, "xlsx_open_codes.tsv")


def a1(col, row):
    """The A1 name of a cell from its 0-based column and row."""
    letters = ""
    c = col + 1
    while c:
        c, r = divmod(c - 1, 26)
        letters = chr(65 + r) + letters
    return "%s%d" % (letters, row + 1)


def escape(text):
    """A text as a table holds it: backslash, tab, line feed and carriage return escaped."""
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def unescape(text):
    """The text escape() wrote; a backslash before any other character stands for that character."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def opening_workbooks(table):
    """The corpus paths, in the table's order, that a pinned-code table (XLS_CODES, XLSX_CODES) says
    open: the rows whose expected code is 0."""
    with open(table, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and int(fields[1], 16) == 0:
                yield fields[0]


def tree_workbooks(extensions):
    """The tree's own workbook fixtures (under a tests/data folder of workbook/ or sheet/, as the
    round-trip test finds them), as paths from the root."""
    found = []
    for folder in ("workbook", "sheet"):
        for path in glob.glob(os.path.join(ROOT, folder, "**", "tests", "data", "**", "*"), recursive=True):
            if os.path.isfile(path) and path.lower().endswith(extensions):
                found.append(os.path.relpath(path, ROOT))
    return sorted(set(found))


def roundtrip_workbooks(extensions):
    """The corpus paths of the manifest's workbooks with those extensions that the round-trip test
    opens: all but those data/roundtrip_not_opened.tsv lists."""
    refused = set()
    with open(os.path.join(DATA, "roundtrip_not_opened.tsv"), encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if not line.startswith("#") and len(fields) >= 2 and fields[1].startswith("corpus/"):
                refused.add(fields[1][len("corpus/"):])
    found = []
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as lines:
        for line in lines:
            path = line.split("\t")[0]
            if path.lower().endswith(extensions) and path not in refused and os.path.isfile(os.path.join(CORPUS, path)):
                found.append(path)
    return found
