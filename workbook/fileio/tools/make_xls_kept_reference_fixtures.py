#!/usr/bin/python3
"""Makes two .xls fixtures of workbook/fileio/tests/data/odd_records/ from small workbooks written by
xlwt, with records patched in that xlwt cannot write:
- external_references.xls: Sheet1!C2 holds =SUM([1]AnotherSheet!$A$1:$B$2)+B3 and C3
  =[1]AnotherSheet!A1+1, references into another workbook (a second SUPBOOK naming OtherBook.xls and
  its sheet AnotherSheet, and an EXTERNSHEET entry for it); C1 =Sheet2!A1+1 stays within the book.
  Each formula stores the result a calculating writer would (C1 8, C2 42, C3 11).
- macro_sheet_strings.xls: the second sheet is an Excel 4 macro sheet (its BOUNDSHEET and BOF say
  so) whose cells are shared strings, and the shared-string table begins with a string no cell uses,
  so a writer that rebuilds the table moves every index.
The sheets' BOUNDSHEET positions follow the records, and the stream is written into a compound file
of our own making (make_xls_odd_record_fixtures.compound_file). Run from the project root with
/usr/bin/python3 (python3-xlwt, python3-olefile).
"""
import io
import os
import struct
import sys

import olefile
import xlwt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_odd_record_fixtures import compound_file, record  # noqa: E402

OUT = os.path.join("workbook", "fileio", "tests", "data", "odd_records")
BOF, EOF_, BOUNDSHEET, SUPBOOK, EXTERNSHEET, FORMULA, SST, EXTSST, LABELSST = (
    0x0809, 0x000A, 0x0085, 0x01AE, 0x0017, 0x0006, 0x00FC, 0x00FF, 0x00FD)


def xlwt_stream(book):
    data = io.BytesIO()
    book.save(data)
    ole = olefile.OleFileIO(data.getvalue())
    stream = ole.openstream("Workbook").read()
    ole.close()
    return stream


def parse(stream):
    out, at = [], 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        out.append([kind, bytearray(stream[at + 4 : at + 4 + size])])
        at += 4 + size
    return out


def join(records):
    """The stream of the records, each BOUNDSHEET pointing at its sheet's BOF (in order)."""
    offsets, at = [], 0
    for i, (kind, body) in enumerate(records):
        if kind == BOF and i > 0:
            offsets.append(at)
        at += 4 + len(body)
    sheet = 0
    for kind, body in records:
        if kind == BOUNDSHEET:
            struct.pack_into("<I", body, 0, offsets[sheet])
            sheet += 1
    return b"".join(record(kind, bytes(body)) for kind, body in records)


def unicode_string(text):
    return struct.pack("<HB", len(text), 0) + text.encode("latin-1")


def formula_at(records, row, column):
    for kind, body in records:
        if kind == FORMULA and struct.unpack_from("<HH", body, 0) == (row, column):
            return body
    raise KeyError((row, column))


def set_result(body, value):
    struct.pack_into("<d", body, 6, value)


def external_references():
    book = xlwt.Workbook()
    first = book.add_sheet("Sheet1")
    second = book.add_sheet("Sheet2")
    first.write(0, 0, 1.5)
    first.write(2, 1, 4)
    first.write(0, 2, xlwt.Formula("Sheet2!A1+1"))
    first.write(1, 2, xlwt.Formula("SUM(Sheet2!A1:B2)+B3"))
    second.write(0, 0, 7)
    records = parse(xlwt_stream(book))
    out = []
    for kind, body in records:
        out.append([kind, body])
        if kind == SUPBOOK:
            # The other workbook: one sheet, its path in the encoded form (0x01 then the name).
            out.append([SUPBOOK, bytearray(struct.pack("<H", 1) + unicode_string("\x01OtherBook.xls") +
                                           unicode_string("AnotherSheet"))])
        if kind == EXTERNSHEET:
            count = struct.unpack_from("<H", body, 0)[0]
            body[0:2] = struct.pack("<H", count + 1)
            body += struct.pack("<HHH", 1, 0, 0)
            external = count
    c1 = formula_at(out, 0, 2)
    set_result(c1, 8)
    c2 = formula_at(out, 1, 2)
    # The area's tArea3d names the new entry: the sum of the other workbook's A1:B2, absolute.
    assert c2[22] == 0x3B
    struct.pack_into("<HHHHH", c2, 23, external, 0, 1, 0, 1)
    set_result(c2, 42)
    # C3: a copy of C1 moved to row 2, its tRef3d naming the other workbook's A1.
    c3 = bytearray(c1)
    struct.pack_into("<H", c3, 0, 2)
    assert c3[22] in (0x3A, 0x5A, 0x7A)
    struct.pack_into("<H", c3, 23, external)
    set_result(c3, 11)
    at = next(i for i, r in enumerate(out) if r[1] is c2)
    out.insert(at + 1, [FORMULA, c3])
    return join(out)


def macro_sheet_strings():
    book = xlwt.Workbook()
    first = book.add_sheet("Sheet1")
    macros = book.add_sheet("Macro1")
    first.write(0, 0, "Status")
    first.write(1, 0, "In Progress")
    macros.write(0, 0, "Macro1")
    macros.write(1, 0, "Done")
    macros.write(2, 0, "In Progress")
    records = parse(xlwt_stream(book))
    out = []
    boundsheets = 0
    sheet_bofs = 0
    for kind, body in records:
        if kind == EXTSST:
            continue  # optional; its offsets would be stale
        if kind == SST:
            total, unique = struct.unpack_from("<II", body, 0)
            body = bytearray(struct.pack("<II", total, unique + 1) + unicode_string("Unused") + bytes(body[8:]))
        if kind == LABELSST:
            struct.pack_into("<I", body, 6, struct.unpack_from("<I", body, 6)[0] + 1)
        if kind == BOUNDSHEET:
            boundsheets += 1
            if boundsheets == 2:
                body[5] = 0x01  # an Excel 4 macro sheet
        if kind == BOF:
            sheet_bofs += 1
            if sheet_bofs == 3:
                struct.pack_into("<H", body, 2, 0x0040)
        out.append([kind, body])
    return join(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, make in (("external_references.xls", external_references),
                       ("macro_sheet_strings.xls", macro_sheet_strings)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(compound_file(make()))


if __name__ == "__main__":
    main()
