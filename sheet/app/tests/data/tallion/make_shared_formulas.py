#!/usr/bin/python3
"""Lists the cells of an .xls workbook's shared and array formulas from its SHRFMLA and ARRAY
records, read with olefile: one line per cell of each record's range, "sheet name<TAB>cell<TAB>
record", in the order of the sheets, the records and the cells (row by row). Run once; the output
is committed beside it (shared_formulas.tsv) and read by the tests.

usage: make_shared_formulas.py WORKBOOK.xls > shared_formulas.tsv
"""
import struct
import sys

import olefile


def column_name(c):
    name = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


def records(data, at):
    while at + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, at)
        yield at, kind, data[at + 4:at + 4 + length]
        at += 4 + length


def sheet_name(body):
    # BOUNDSHEET: stream offset, state, type, then a short unicode string.
    count, flags = body[6], body[7]
    raw = body[8:]
    return raw[:2 * count].decode("utf-16-le") if flags & 1 else raw[:count].decode("latin-1")


def main():
    ole = olefile.OleFileIO(sys.argv[1])
    data = ole.openstream("Workbook").read()
    sheets = []
    for _, kind, body in records(data, 0):
        if kind == 0x0085:
            sheets.append((struct.unpack_from("<I", body, 0)[0], sheet_name(body)))
        if kind == 0x000A:  # the workbook globals end
            break
    for offset, name in sheets:
        for _, kind, body in records(data, offset):
            if kind in (0x04BC, 0x0221):
                first_row, last_row, first_col, last_col = struct.unpack_from("<HHBB", body, 0)
                for row in range(first_row, last_row + 1):
                    for col in range(first_col, last_col + 1):
                        print("%s\t%s%d\t%s" % (name, column_name(col), row + 1,
                                                 "SHRFMLA" if kind == 0x04BC else "ARRAY"))
            if kind == 0x000A:
                break


if __name__ == "__main__":
    main()
