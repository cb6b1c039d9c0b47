#!/usr/bin/python3
"""Writes what three peers make of the packages the .xlsx save tests write, against the originals.

Usage: make_xlsx_save_peer_table.py SAVES_FOLDER [OUT.tsv]

SAVES_FOLDER is the build folder's xlsx-saves, filled by the tests XlsxSave.UnchangedSaveOfEveryCorpusPackage
(corpus packages saved unchanged, named by their corpus path with "/" as "__"),
XlsxSave.EachMendsFixtureSavesAsItShould ("fixture__NAME" for tests/data/xlsx_save/NAME saved
unchanged, "fixture__edited_NAME" after the test's edit) and XlsxSave.ANewWorkbookGivesAMinimalPackage
("new__new_workbook.xlsx"). For each saved package and peer one line: package, peer, verdict, detail.

Peers: unzip (unzip -t tests every entry: "passes" or "fails"), openpyxl (python3-openpyxl: values, formulas, number formats, fonts, fills, alignment,
hidden rows and columns, merges, protection, sheet states and defined names, as
tools/compare_xlsx_saves.py compares them), gnumeric (ssconvert -S to CSV, every sheet) and
libreoffice (soffice --convert-to csv, every sheet). Verdicts: "same" (the saved copy reads as the
original), "differs" (with the first differences), "opens" (no original to compare: the peer reads
the package), "as made" (a package edited or made in the program, beside which the test left the
program's own dump of it, NAME.dump.tsv: the peer reads every value, text and formula the program
made; the CSV peers are not asked about formula cells; a date the peer shows counts as the serial number
it stands for), "unreadable" (the peer cannot read the saved
copy), "original unreadable" (nor the original, so there is nothing to compare). Where the test also left
NAME.comments.tsv (sheet, cell, text of each comment the program holds), "as made" also means the
peer holds those comments at those cells and no others (openpyxl on the package, Gnumeric's own file
of it, openpyxl on LibreOffice's .xlsx of it).

Formula cells are compared by their formula text (openpyxl: spaces outside strings and quotes
around sheet names that need none left out) and not by their results in the CSVs: the saved copy
holds the results of the program's own recalculation, which tests/data/xlsx_recalc_differences.tsv
compares with the peers'. Numbers in the CSVs compare as numbers (Gnumeric prints the digits a
file held, the saved copy holds the shortest digits of the same double).

Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_save_peer_table.py BUILD/xlsx-saves
"""
import csv
import datetime
import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_xlsx_saves  # noqa: E402
from corpus_tables import CORPUS, DATA, unescape  # noqa: E402
import openpyxl  # noqa: E402
import openpyxl.utils.cell  # noqa: E402
import openpyxl.utils.datetime  # noqa: E402

warnings.simplefilter("ignore")
FIXTURES = os.path.join(DATA, "xlsx_save")
OUT = os.path.join(DATA, "xlsx_save_peers.tsv")


def original_of(name):
    if name.startswith("new__"):
        return None
    if name.startswith("fixture__"):
        rest = name[len("fixture__"):]
        return None if rest.startswith("edited_") else os.path.join(FIXTURES, rest)
    return os.path.join(CORPUS, name.replace("__", "/"))


def clip(text):
    return text.replace("\t", " ").replace("\n", "\\n")[:300]


def formula_key(text):
    """A formula as both sides compare it: no spaces outside strings, no needless sheet quotes."""
    out, quoted = [], False
    for c in text:
        if c == '"':
            quoted = not quoted
        if c == " " and not quoted:
            continue
        out.append(c)
    return re.sub(r"'([A-Za-z_][A-Za-z0-9_.]*)'!", r"\1!", "".join(out))


def normalised(description):
    out = {}
    for key, value in description.items():
        if isinstance(value, tuple) and value and isinstance(value[0], str) and value[0].startswith("="):
            value = (formula_key(value[0]),) + value[1:]
        elif key[0] == "names" and isinstance(value, tuple) and value and isinstance(value[0], str):
            value = (formula_key(value[0]),) + value[1:]
        out[key] = value
    return out


def formula_cells(path):
    """(sheet index, row, column) of every formula cell and array-formula member, from 0."""
    cells = set()
    try:
        book = openpyxl.load_workbook(path)
    except Exception:
        return cells
    for index, ws in enumerate(book.worksheets):
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, str) and c.value.startswith("="):
                    cells.add((index, c.row - 1, c.column - 1))
        for ref in getattr(ws, "formula_attributes", {}).values():
            if ref.get("t") == "array" and ref.get("ref"):
                lo, hi = openpyxl.utils.cell.range_boundaries(ref["ref"])[0:2], \
                    openpyxl.utils.cell.range_boundaries(ref["ref"])[2:4]
                for r in range(lo[1], hi[1] + 1):
                    for col in range(lo[0], hi[0] + 1):
                        cells.add((index, r - 1, col - 1))
    return cells


def openpyxl_verdict(original, saved):
    try:
        after = normalised(compare_xlsx_saves.describe(saved))
    except Exception as error:
        # A save that openpyxl refuses as it refuses the original says nothing of the save.
        if original is not None:
            try:
                compare_xlsx_saves.describe(original)
            except Exception as first:
                return "original unreadable", clip(type(first).__name__)
        return "unreadable", clip("%s: %s" % (type(error).__name__, error))
    if original is None:
        return "opens", ""
    try:
        before = normalised(compare_xlsx_saves.describe(original))
    except Exception as error:
        return "original unreadable", clip(type(error).__name__)
    # Cells of array formulas other than the anchor hold results, which are the program's own.
    skip = {(ws, openpyxl.utils.cell.get_column_letter(c + 1) + str(r + 1)) for ws, r, c in formula_cells(original)}
    names = [ws.title for ws in openpyxl.load_workbook(original).worksheets]
    skip = {(names[i], ref) for i, ref in skip}
    keys = sorted((k for k in set(before) | set(after) if before.get(k) != after.get(k) and
                   not (k in skip and before.get(k) and after.get(k) and
                        not str(before[k][0]).startswith("="))), key=str)
    if not keys:
        return "same", ""
    return "differs", clip("; ".join("%s: %r -> %r" % (k, before.get(k), after.get(k)) for k in keys[:3]))


def csv_sheets(files):
    out = {}
    for path in sorted(files):
        with open(path, "rb") as f:
            out[os.path.basename(path)] = f.read()
    return out


def same_field(x, y):
    if x == y:
        return True
    try:
        return float(x) == float(y)
    except ValueError:
        return False


def compare_csv(before, after, formulas, order):
    """order: sheet CSV name -> sheet index, to leave the formula cells out."""
    if before is None:
        return "original unreadable", ""
    if not after:
        return "unreadable", ""
    names = sorted(set(before) | set(after))
    diffs = []
    for n in names:
        a, b = before.get(n), after.get(n)
        if a == b:
            continue
        if a is None or b is None:
            diffs.append("%s %s" % (n, "only in the saved copy" if a is None else "missing"))
            continue
        sheet = order.get(n, -1)
        ra = list(csv.reader(io.StringIO(a.decode("utf-8", "replace"))))
        rb = list(csv.reader(io.StringIO(b.decode("utf-8", "replace"))))
        for r in range(max(len(ra), len(rb))):
            x = ra[r] if r < len(ra) else []
            y = rb[r] if r < len(rb) else []
            for c in range(max(len(x), len(y))):
                u = x[c] if c < len(x) else ""
                v = y[c] if c < len(y) else ""
                if same_field(u, v) or (sheet, r, c) in formulas:
                    continue
                diffs.append("%s %s%d: %r -> %r" % (n, openpyxl.utils.cell.get_column_letter(c + 1), r + 1, u[:40], v[:40]))
    if not diffs:
        return "same", ""
    return "differs", clip("; ".join(diffs[:3]))


def gnumeric_csv(path, tmp):
    folder = tempfile.mkdtemp(dir=tmp)
    result = subprocess.run(["ssconvert", "-S", path, os.path.join(folder, "sheet.csv")],
                            capture_output=True, timeout=600)
    files = glob.glob(os.path.join(folder, "sheet.csv*"))
    return csv_sheets(files) if result.returncode == 0 and files else None


def libreoffice_csv(paths, tmp, profile):
    """Every sheet of every package as CSV, one soffice run: path -> {sheet file: bytes} or None."""
    folder = tempfile.mkdtemp(dir=tmp)
    links = {}
    for i, path in enumerate(paths):
        link = os.path.join(folder, "in", "b%d.xlsx" % i)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        shutil.copyfile(path, link)
        links[path] = link
    out = os.path.join(folder, "out")
    # Filter options: comma, quote, UTF-8, first line 1, no column formats, "as shown" off, every sheet.
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", out] + list(links.values()), capture_output=True, timeout=3600)
    result = {}
    for path, link in links.items():
        stem = os.path.splitext(os.path.basename(link))[0]
        files = glob.glob(os.path.join(out, stem + "-*.csv")) + glob.glob(os.path.join(out, stem + ".csv"))
        result[path] = {os.path.basename(f)[len(stem):]: v for f, v in csv_sheets(files).items()} if files else None
    return result


def made_cells(saved):
    """The program's dump of a package it edited or made: (sheet, A1) -> (kind, value, formula), or
    None when the test left none."""
    path = saved + ".dump.tsv"
    if not os.path.exists(path):
        return None
    cells = {}
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 5:
            cells[(unescape(f[0]), f[1])] = (f[2], unescape(f[3]), unescape(f[4]))
    return cells


# The forms in which the CSV peers show a date cell (Gnumeric, LibreOffice).
DATE_FORMS = ("%Y/%m/%d", "%m/%d/%Y", "%Y-%m-%d")


def as_serial(theirs):
    """A peer's date (openpyxl's datetime, a CSV's date text) as the serial number the cell holds."""
    if isinstance(theirs, (datetime.datetime, datetime.date, datetime.time)):
        return openpyxl.utils.datetime.to_excel(theirs)
    if isinstance(theirs, str):
        for form in DATE_FORMS:
            try:
                return openpyxl.utils.datetime.to_excel(datetime.datetime.strptime(theirs, form))
            except ValueError:
                continue
    return theirs


def same_value(kind, value, theirs):
    if kind == "number":
        try:
            a, b = float(value), float(as_serial(theirs))
        except (TypeError, ValueError):
            return False
        return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b))
    if kind == "bool":
        return str(theirs).upper() == value
    return str(theirs) == value


def made_comments(saved):
    """The comments the program left beside a package it edited, NAME.comments.tsv: {(sheet, A1): text},
    or None when it left none."""
    path = saved + ".comments.tsv"
    if not os.path.exists(path):
        return None
    out = {}
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 3:
            out[(unescape(f[0]), f[1])] = unescape(f[2])
    return out


def openpyxl_comments(path):
    """{(sheet, A1): text} of every comment openpyxl reads in the package."""
    book = openpyxl.load_workbook(path)
    return {(ws.title, c.coordinate): c.comment.text for ws in book.worksheets for row in ws.iter_rows()
            for c in row if c.comment is not None}


def gnumeric_comments(path, tmp):
    """{(sheet, A1): text} of every comment in Gnumeric's own file of the package."""
    import gzip
    import xml.etree.ElementTree as ET
    target = os.path.join(tempfile.mkdtemp(dir=tmp), "book.gnumeric")
    subprocess.run(["ssconvert", path, target], capture_output=True, timeout=600)
    if not os.path.exists(target):
        return None
    ns = "{http://www.gnumeric.org/v10.dtd}"
    root = ET.fromstring(gzip.open(target).read())
    out = {}
    for sheet in root.iter(ns + "Sheet"):
        for note in sheet.iter(ns + "CellComment"):
            out[(sheet.find(ns + "Name").text or "", note.get("ObjectBound"))] = note.get("Text") or ""
    return out


def libreoffice_comments(path, tmp, profile):
    """{(sheet, A1): text} of every comment in LibreOffice's own .xlsx of the package."""
    folder = tempfile.mkdtemp(dir=tmp)
    source = os.path.join(folder, "in.xlsx")
    shutil.copyfile(path, source)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                    "--convert-to", "xlsx", "--outdir", os.path.join(folder, "out"), source],
                   capture_output=True, timeout=600)
    converted = os.path.join(folder, "out", "in.xlsx")
    return openpyxl_comments(converted) if os.path.exists(converted) else None


def comments_verdict(verdict, made, theirs):
    """A cell verdict with the comments compared: the peer holds the same comments at the same cells
    (texts compared without the line breaks and spaces around them)."""
    if made is None or verdict[0] != "as made":
        return verdict
    if theirs is None:
        return "differs", "no comments read"
    norm = {k: " ".join(v.split()) for k, v in made.items()}
    got = {k: " ".join(v.split()) for k, v in theirs.items()}
    if norm == got:
        return verdict
    keys = sorted(set(norm) | set(got))
    diffs = ["comment %s!%s: %r -> %r" % (k[0], k[1], norm.get(k), got.get(k)) for k in keys if norm.get(k) != got.get(k)]
    return "differs", clip("; ".join(diffs[:3]))


def openpyxl_as_made(saved, made):
    try:
        book = openpyxl.load_workbook(saved)
    except Exception as error:
        return "unreadable", clip("%s: %s" % (type(error).__name__, error))
    diffs = []
    for (sheet, ref), (kind, value, formula) in sorted(made.items()):
        if sheet not in book.sheetnames:
            diffs.append("%s missing" % sheet)
            continue
        cell = book[sheet][ref].value
        if formula:
            ok = isinstance(cell, str) and formula_key(cell) == formula_key(formula)
        else:
            ok = same_value(kind, value, cell)
        if not ok:
            diffs.append("%s!%s: %r -> %r" % (sheet, ref, formula or value, cell))
    return ("as made", "") if not diffs else ("differs", clip("; ".join(diffs[:3])))


def csv_as_made(made, files, trimmed=False):
    """files: the peer's CSV of each sheet by the sheet's name, None when it read nothing; formula
    cells are left out (the CSVs hold the peer's own results). trimmed: the CSV starts at the sheet's
    first used row and column (Gnumeric's), not at A1."""
    if files is None:
        return "unreadable", ""
    diffs = []
    grids = {}
    first = {}
    for (sheet, ref), (kind, value, formula) in made.items():
        if kind == "empty" and not formula:
            continue
        column, row = openpyxl.utils.cell.coordinate_from_string(ref)
        c, r = openpyxl.utils.cell.column_index_from_string(column) - 1, row - 1
        r0, c0 = first.get(sheet, (r, c))
        first[sheet] = (min(r0, r), min(c0, c))
    for (sheet, ref), (kind, value, formula) in sorted(made.items()):
        if formula or kind == "empty":
            continue
        if sheet not in grids:
            data = files.get(sheet)
            grids[sheet] = list(csv.reader(io.StringIO(data.decode("utf-8", "replace")))) if data else None
        grid = grids[sheet]
        column, row = openpyxl.utils.cell.coordinate_from_string(ref)
        c, r = openpyxl.utils.cell.column_index_from_string(column) - 1, row - 1
        if trimmed:
            r, c = r - first[sheet][0], c - first[sheet][1]
        theirs = grid[r][c] if grid is not None and r < len(grid) and c < len(grid[r]) else None
        if not same_value(kind, value, theirs):
            diffs.append("%s!%s: %r -> %r" % (sheet, ref, value, theirs))
    return ("as made", "") if not diffs else ("differs", clip("; ".join(diffs[:3])))


def unzip_verdict(saved):
    result = subprocess.run(["unzip", "-tq", saved], capture_output=True, timeout=600)
    return ("passes", "") if result.returncode == 0 else ("fails", clip(result.stdout.decode("utf-8", "replace")))


def main():
    saves = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else OUT
    names = sorted(n for n in os.listdir(saves) if n.endswith((".xlsx", ".xlsm")))
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        profile = tempfile.mkdtemp(dir=tmp)
        pairs = [(n, original_of(n), os.path.join(saves, n)) for n in names]
        everything = [p for _, o, s in pairs for p in (o, s) if p is not None and os.path.exists(p)]
        lo = libreoffice_csv(everything, tmp, profile)
        for name, original, saved in pairs:
            if original is not None and not os.path.exists(original):
                original = None
            formulas = formula_cells(original) if original else set()
            try:
                sheets = [ws.title for ws in openpyxl.load_workbook(original).worksheets] if original else []
            except Exception:
                sheets = []
            gnumeric_order = {"sheet.csv.%d" % i: i for i in range(len(sheets))}
            lo_order = {"-%s.csv" % t: i for i, t in enumerate(sheets)}
            made = made_cells(saved) if original is None else None
            if made is not None:
                try:
                    titles = [ws.title for ws in openpyxl.load_workbook(saved).worksheets]
                except Exception:
                    titles = []
                notes = made_comments(saved)
                verdict = openpyxl_as_made(saved, made)
                if notes is not None:
                    verdict = comments_verdict(verdict, notes, openpyxl_comments(saved))
                rows.append((name, "openpyxl") + verdict)
                after = gnumeric_csv(saved, tmp)
                files = {t: after.get("sheet.csv.%d" % i) for i, t in enumerate(titles)} if after else None
                verdict = csv_as_made(made, files, trimmed=True)
                if notes is not None:
                    verdict = comments_verdict(verdict, notes, gnumeric_comments(saved, tmp))
                rows.append((name, "gnumeric") + verdict)
                after = lo.get(saved)
                files = {t: after.get("-%s.csv" % t) for t in titles} if after else None
                verdict = csv_as_made(made, files)
                if notes is not None:
                    verdict = comments_verdict(verdict, notes, libreoffice_comments(saved, tmp, profile))
                rows.append((name, "libreoffice") + verdict)
                rows.append((name, "unzip") + unzip_verdict(saved))
                continue
            verdict, detail = openpyxl_verdict(original, saved)
            rows.append((name, "openpyxl", verdict, detail))
            after = gnumeric_csv(saved, tmp)
            if original is None:
                verdict, detail = ("opens", "") if after else ("unreadable", "")
            else:
                verdict, detail = compare_csv(gnumeric_csv(original, tmp), after, formulas, gnumeric_order)
            rows.append((name, "gnumeric", verdict, detail))
            if original is None:
                verdict, detail = ("opens", "") if lo.get(saved) else ("unreadable", "")
            else:
                verdict, detail = compare_csv(lo.get(original), lo.get(saved), formulas, lo_order)
            rows.append((name, "libreoffice", verdict, detail))
            rows.append((name, "unzip") + unzip_verdict(saved))
    with open(out, "w", encoding="utf-8") as f:
        f.write("# saved package\tpeer\tverdict\tdetail (tools/make_xlsx_save_peer_table.py)\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
