#!/usr/bin/python3
"""peer_roundtrip.py ORIGINAL UNCHANGED [EDITED]: reads a workbook and its saves with independent
peers and prints, one a line, every cell whose constant, stored formula result or formula changed:
the unchanged save against the original, and the save after an edit (42 typed into Z999) against
the unchanged save, the edit's own cell left out.

.xls: xlrd reads the constants and the stored results; the formulas are compared as the token
bytes of their FORMULA, SHRFMLA and ARRAY records, read straight from the Workbook stream (olefile).
.xlsx/.xlsm: openpyxl reads the formula texts (as the file spells them) and constants, and again
with data_only for the stored results. Each line starts with the peer and the save compared
("unchanged" or "edited"); a peer that refuses the original prints "<peer>\toriginal\trefused\t
<error>" and nothing else, since there is nothing to compare against. The round-trip test runs this
in its one python process for every save (wince/testing/PythonPeer.h), so each peer is imported
once there, when the first workbook of its format is read (openpyxl alone takes about a second); a
peer that is missing fails the run rather than reading as a refusal.
"""
import contextlib
import io
import struct
import sys
import warnings

# The project's grid is 256 columns by 65,536 rows: a workbook with cells beyond it opens read-only
# without them (the open says so), so a copy never holds them by design.
MAX_COLUMNS = 256
MAX_ROWS = 65536


def xls_formula_tokens(path):
    """{(sheet name, kind, row, col[, last row, last col]): token bytes} of a BIFF8 workbook."""
    import olefile

    # olefile reports some directory oddities on standard output, which carries the differences.
    with contextlib.redirect_stdout(io.StringIO()):
        ole = olefile.OleFileIO(path)
        name = "Workbook" if ole.exists("Workbook") else "Book"
        data = ole.openstream(name).read()
        ole.close()
    tokens = {}
    sheets = {}  # BOF position: sheet name, from the BOUNDSHEET records
    sheet = None
    depth = 0
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4 : pos + 4 + size]
        start = pos
        pos += 4 + size
        if rid == 0x0085 and depth == 1 and sheet is None and len(body) >= 8:
            length, flags = body[6], body[7]
            raw = body[8 : 8 + (2 * length if flags & 1 else length)]
            sheets[struct.unpack_from("<I", body, 0)[0]] = raw.decode("utf-16-le" if flags & 1 else "latin-1")
        if rid == 0x0809:
            depth += 1
            if depth == 1 and start:
                sheet = sheets.get(start, "@%d" % start)
            continue
        if rid == 0x000A:
            depth = max(0, depth - 1)
            continue
        if depth != 1 or sheet is None:
            continue  # globals, or a chart's substream inside a sheet
        if rid == 0x0006 and len(body) >= 22:
            row, col = struct.unpack_from("<HH", body, 0)
            cce = struct.unpack_from("<H", body, 20)[0]
            tokens[(sheet, "formula", column_name(col) + str(row + 1))] = body[22 : 22 + cce].hex()
        elif rid == 0x04BC and len(body) >= 10:
            r1, r2, c1, c2 = struct.unpack_from("<HHBB", body, 0)
            cce = struct.unpack_from("<H", body, 8)[0]
            tokens[(sheet, "shared", column_name(c1) + str(r1 + 1), r2, c2)] = body[10 : 10 + cce].hex()
        elif rid == 0x0221 and len(body) >= 14:
            r1, r2, c1, c2 = struct.unpack_from("<HHBB", body, 0)
            cce = struct.unpack_from("<H", body, 12)[0]
            tokens[(sheet, "array", column_name(c1) + str(r1 + 1), r2, c2)] = body[14 : 14 + cce].hex()
    return tokens


def column_name(col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def xls_reading(path):
    """{peer: {key: value}} of an .xls file: xlrd's cells, its sheet names, olefile's formula tokens."""
    import xlrd

    # xlrd's default log is the standard output of the run that imported it: its notes go nowhere.
    book = xlrd.open_workbook(path, on_demand=True, logfile=io.StringIO())
    cells = {}
    names = []
    for index in range(book.nsheets):
        sheet = book.get_sheet(index)
        names.append(sheet.name)
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                kind = sheet.cell_type(row, col)
                if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                value = sheet.cell_value(row, col)
                cells[(sheet.name, column_name(col) + str(row + 1))] = "%s %r" % (kind, value)
        book.unload_sheet(index)
    cells[("sheet names",)] = repr(names)
    try:
        tokens = xls_formula_tokens(path)
    except ImportError:
        raise  # olefile is missing: no formula token would be compared at all
    except Exception:
        tokens = {}
    return {"xlrd": cells, "tokens": tokens}


def import_openpyxl():
    """openpyxl, imported without numpy: it reads the same without it (the CI machine has none), and
    numpy's import would cost half a second of every process that reads a package."""
    blocked = "numpy" not in sys.modules
    if blocked:
        sys.modules["numpy"] = None
    try:
        import openpyxl
    finally:
        if blocked:
            del sys.modules["numpy"]
    return openpyxl


def cell_and_result_parser():
    """openpyxl's worksheet parser, giving each cell as both of its readings take it: the formula text
    or constant (data_only off) and the stored result (data_only on), from one walk of the part."""
    import_openpyxl()
    from openpyxl.worksheet._reader import WorkSheetParser

    class CellAndResultParser(WorkSheetParser):
        def parse_cell(self, element):
            counter = self.col_counter  # a cell without a reference takes the next column, once
            self.data_only = True
            stored = super().parse_cell(element)["value"]
            self.col_counter = counter
            self.data_only = False
            cell = super().parse_cell(element)
            cell["stored"] = stored
            return cell

    return CellAndResultParser


def xlsx_reading(path):
    """{"openpyxl": {(sheet, A1, "cell" or "stored"): value}} of a package: the formula texts or
    constants, and the stored results. The worksheets' cells come from openpyxl's own worksheet
    parser, which yields the cells a sheet holds; its read-only sheets would first pad every row to
    the sheet's stated width (a cell far to the right makes a row of 16,384) and trust a stated
    dimension that may be wrong."""
    parser_class = cell_and_result_parser()
    cells = {}
    book = import_openpyxl().load_workbook(path, read_only=True)
    for sheet in book.worksheets:
        if not hasattr(sheet, "_get_source"):
            continue
        source = sheet._get_source()
        parser = parser_class(source, sheet._shared_strings, epoch=book.epoch, date_formats=book._date_formats)
        for _, row in parser.parse():
            for cell in row:
                if cell["column"] > MAX_COLUMNS or cell["row"] > MAX_ROWS:
                    continue
                where = (sheet.title, column_name(cell["column"] - 1) + str(cell["row"]))
                for what, value in (("cell", cell["value"]), ("stored", cell["stored"])):
                    if value is None:
                        continue
                    if not isinstance(value, (int, float, str, bool)):
                        value = getattr(value, "text", None) or str(value)
                    cells[where + (what,)] = repr(value)
        source.close()
    book.close()
    return {"openpyxl": cells}


def escape(text):
    return str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def edit_cell(key, value):
    """True for the edit's own cell in a save after the edit: Z999 holding the number 42."""
    return len(key) > 1 and key[1] == "Z999" and value in ("2 42.0", "42", "42.0")


def compare(before, after, save, out):
    for peer in sorted(before):
        b, a = before[peer], after.get(peer, {})
        for key in sorted(set(b) | set(a), key=str):
            was, now = b.get(key, "(none)"), a.get(key, "(none)")
            if was == now or (save == "edited" and edit_cell(key, now)):
                continue
            out.append("\t".join([peer, save] + [escape(k) for k in key] + [escape(was), escape(now)]))


def same_bytes(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        return first.read() == second.read()


def differences(paths):
    original = paths[0]
    xls = not original.lower().endswith((".xlsx", ".xlsm", ".xltx", ".xltm"))
    read, peer = (xls_reading, "xlrd") if xls else (xlsx_reading, "openpyxl")
    try:
        before = read(original)
    except ImportError:
        raise  # the peer is missing: no reading at all
    except Exception as error:
        return ["\t".join([peer, "original", "refused", escape(type(error).__name__)])]
    out = []
    for before_path, save, path in zip(paths, ("unchanged", "edited"), paths[1:]):
        if same_bytes(before_path, path):
            continue  # an unchanged save that copies its file reads as the file does
        try:
            after = read(path)
        except Exception as error:
            out.append("\t".join([peer, save, "refused", escape(type(error).__name__ + ": " + str(error))]))
            break
        compare(before, after, save, out)
        # The save after the edit is held to the unchanged save: the edit changes nothing else.
        before = after
    return out


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.split("\n")[0], file=sys.stderr)
        return 2
    # xlrd and olefile report oddities of a file on standard output, which carries the differences.
    with warnings.catch_warnings(), contextlib.redirect_stdout(io.StringIO()):
        warnings.simplefilter("ignore")
        lines = differences(sys.argv[1:])
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
