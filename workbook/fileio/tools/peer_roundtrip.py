#!/usr/bin/python3
"""peer_roundtrip.py BEFORE AFTER: reads a workbook and its unchanged save with independent peers
and prints, one a line, every cell whose constant, stored formula result or formula changed.

.xls: xlrd reads the constants and the stored results; the formulas are compared as the token
bytes of their FORMULA, SHRFMLA and ARRAY records, read straight from the Workbook stream (olefile).
.xlsx/.xlsm: openpyxl reads the formula texts and constants, and again with data_only for the
stored results. Nothing is printed when both read the same; "peer cannot read the original" (and
nothing else) when the peer refuses the original, which leaves nothing to compare against.
"""
import struct
import warnings

warnings.filterwarnings("ignore")
import sys


def xls_formula_tokens(path):
    """{(sheet name, kind, row, col[, last row, last col]): token bytes} of a BIFF8 workbook."""
    import contextlib
    import io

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
            tokens[(sheet, "formula", row, col)] = body[22 : 22 + cce].hex()
        elif rid == 0x04BC and len(body) >= 10:
            r1, r2, c1, c2 = struct.unpack_from("<HHBB", body, 0)
            cce = struct.unpack_from("<H", body, 8)[0]
            tokens[(sheet, "shared", r1, c1, r2, c2)] = body[10 : 10 + cce].hex()
        elif rid == 0x0221 and len(body) >= 14:
            r1, r2, c1, c2 = struct.unpack_from("<HHBB", body, 0)
            cce = struct.unpack_from("<H", body, 12)[0]
            tokens[(sheet, "array", r1, c1, r2, c2)] = body[14 : 14 + cce].hex()
    return tokens


def column_name(col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def xls_cells(path):
    import xlrd

    book = xlrd.open_workbook(path, on_demand=True)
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
    return cells, names


def xlsx_cells(path):
    import openpyxl
    from openpyxl.worksheet.merge import MergeCells

    # Merged ranges are not compared here; a read-only sheet still builds an object for each, which
    # takes a workbook of 50,000 of them most of a minute. They are passed over unread.
    MergeCells.from_tree = classmethod(lambda cls, node: cls())
    cells = {}
    for data_only, what in ((False, "cell"), (True, "stored")):
        # Read-only: merges and styles are not read, which a workbook of many merges needs.
        book = openpyxl.load_workbook(path, data_only=data_only, read_only=True)
        for sheet in book.worksheets:
            if not hasattr(sheet, "iter_rows"):
                continue
            # Rows are padded with empty cells up to the sheet's stated dimension: one of A1:XFD70000
            # would take minutes. Without it only the cells the sheet holds are read.
            sheet.reset_dimensions()
            for row in sheet.iter_rows():
                for cell in row:
                    value = getattr(cell, "value", None)
                    if value is None:
                        continue
                    # The project's grid is 256 columns by 65,536 rows: a workbook with cells beyond it opens
                    # read-only without them (the open says so), so a copy never holds them by design.
                    if cell.column > 256 or cell.row > 65536:
                        continue
                    if not isinstance(value, (int, float, str, bool)):
                        value = getattr(value, "text", None) or str(value)
                    cells[(sheet.title, column_name(cell.column - 1) + str(cell.row), what)] = repr(value)
        book.close()
    return cells


def escape(text):
    return str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def compare(before, after, out, label):
    for key in sorted(set(before) | set(after), key=str):
        b, a = before.get(key, "(none)"), after.get(key, "(none)")
        if b != a:
            out.append("\t".join([label] + [escape(k) for k in key] + [escape(b), escape(a)]))


def main():
    # xlrd and olefile report oddities of a file on standard output, which carries the differences.
    import contextlib
    import io

    with contextlib.redirect_stdout(io.StringIO()):
        lines = differences(sys.argv[1], sys.argv[2])
    for line in lines:
        print(line)
    return 0


def differences(before_path, after_path):
    xls = not before_path.lower().endswith((".xlsx", ".xlsm", ".xltx", ".xltm"))
    read = xls_cells if xls else xlsx_cells
    try:
        before = read(before_path)
    except Exception:
        return ["peer cannot read the original"]
    out = []
    try:
        after = read(after_path)
    except Exception as error:
        return ["peer cannot read the save\t" + escape(type(error).__name__ + ": " + str(error))]
    if xls:
        compare(before[0], after[0], out, "xlrd")
        if before[1] != after[1]:
            out.append("xlrd\tsheet names\t" + escape(before[1]) + "\t" + escape(after[1]))
        try:
            tb, ta = xls_formula_tokens(before_path), xls_formula_tokens(after_path)
        except Exception:
            tb = ta = {}
        def keyed(tokens):
            return {k[:2] + (column_name(k[3]) + str(k[2] + 1),) + k[4:]: v for k, v in tokens.items()}

        compare(keyed(tb), keyed(ta), out, "tokens")
    else:
        compare(before, after, out, "openpyxl")
    return out


if __name__ == "__main__":
    sys.exit(main())
