#!/usr/bin/python3
"""Makes the .xls fixtures of workbook/fileio/tests/data/odd_records/: small workbooks written by xlwt,
each with one globals record a reader may not understand put into its Workbook stream (a FORMAT
of zero length, a STYLE pointing at XF 0 with a cut name, a NAME whose formula is an array
constant, a NAME reading Sheet1!#REF!). The sheets' BOUNDSHEET positions are moved with the
records, and the stream is written into a new compound file of our own making (olefile reads).
Run from the project root with /usr/bin/python3 (python3-xlwt, python3-olefile).
"""
import io
import os
import struct

import olefile
import xlwt

OUT = os.path.join("workbook", "fileio", "tests", "data", "odd_records")


def base_stream():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, 1.5)
    sheet.write(1, 0, "text")
    sheet.write(2, 0, xlwt.Formula("A1*2"))
    book.add_sheet("Sheet2").write(0, 0, 7)
    data = io.BytesIO()
    book.save(data)
    ole = olefile.OleFileIO(data.getvalue())
    stream = ole.openstream("Workbook").read()
    ole.close()
    return with_formula_results(stream, 3.0)


def with_formula_results(stream, value):
    """xlwt computes nothing and stores an empty text as every formula's result; a calculating
    writer stores what the formula gives (here 1.5*2), and a reader shows that."""
    out = bytearray(stream)
    for at, kind, raw in records(stream):
        if kind == 0x0006:
            struct.pack_into("<d", out, at + 4 + 6, value)
    return bytes(out)


def records(stream):
    at = 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        yield at, kind, stream[at : at + 4 + size]
        at += 4 + size


def insert_before_first(stream, kind_after, extra):
    """The stream with extra records put before the first record of kind_after in the globals,
    and every BOUNDSHEET position moved by their size."""
    out = bytearray()
    done = False
    for at, kind, raw in records(stream):
        if not done and kind == kind_after:
            out += extra
            done = True
        out += raw
    assert done
    shift = len(extra)
    for at, kind, raw in records(bytes(out)):
        if kind == 0x0085:
            position = struct.unpack_from("<I", out, at + 4)[0]
            struct.pack_into("<I", out, at + 4, position + shift)
        if kind == 0x000A:
            break
    return bytes(out)


def record(kind, body):
    return struct.pack("<HH", kind, len(body)) + body


def compound_file(stream):
    """A version 3 compound file holding one stream "Workbook" (padded past the mini-stream cutoff)."""
    stream = stream + b"\0" * max(0, 4096 - len(stream))
    stream += b"\0" * (-len(stream) % 512)
    data_sectors = len(stream) // 512
    fat_sectors = 1
    while fat_sectors * 128 < data_sectors + 1 + fat_sectors:
        fat_sectors += 1
    directory = data_sectors  # sector number of the directory
    fat = [0xFFFFFFFD] * fat_sectors  # the FAT's own sectors come last
    chain = [i + 1 for i in range(data_sectors)]
    chain[-1] = 0xFFFFFFFE
    table = chain + [0xFFFFFFFE] + fat
    table += [0xFFFFFFFF] * (fat_sectors * 128 - len(table))
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<I", header, 44, fat_sectors)
    struct.pack_into("<I", header, 48, directory)
    struct.pack_into("<I", header, 56, 4096)
    struct.pack_into("<IIII", header, 60, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    for i in range(109):
        struct.pack_into("<I", header, 76 + 4 * i, directory + 1 + i if i < fat_sectors else 0xFFFFFFFF)

    def entry(name, kind, child, start, size):
        raw = bytearray(128)
        encoded = (name + "\0").encode("utf-16-le")
        raw[0 : len(encoded)] = encoded
        struct.pack_into("<HBB", raw, 64, len(encoded), kind, 1)
        struct.pack_into("<III", raw, 68, 0xFFFFFFFF, 0xFFFFFFFF, child)
        struct.pack_into("<II", raw, 116, start, size)
        return bytes(raw)

    directory_sector = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Workbook", 2, 0xFFFFFFFF, 0, len(stream))
    directory_sector += b"\0" * (512 - len(directory_sector))
    fat_bytes = b"".join(struct.pack("<I", v) for v in table)
    return bytes(header) + stream + directory_sector + fat_bytes


def main():
    stream = base_stream()
    cases = {
        # A FORMAT record of no length at all.
        "format_zero_length.xls": (0x00E0, record(0x041E, b"")),
        # A user style on XF 0 whose name runs past its record.
        "style_on_xf0.xls": (0x0085, record(0x0293, struct.pack("<HHB", 0x0000, 40, 0) + b"Odd")),
        # A name whose formula is an array constant {1,2}: tArray, then the constant's values.
        "name_array_constant.xls": (0x0085, b""),
        # A name reading Sheet1!#REF!: tRefErr3d.
        "name_sheet_ref_error.xls": (0x0085, b""),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, (before, extra) in cases.items():
        if name == "name_array_constant.xls":
            formula = bytes([0x60]) + b"\0" * 7
            constant = bytes([1, 0, 0]) + bytes([1]) + struct.pack("<d", 1) + bytes([1]) + struct.pack("<d", 2)
            body = struct.pack("<HBBHHHBBBB", 0, 0, 5, len(formula), 0, 0, 0, 0, 0, 0) + b"\0Pairs" + formula + constant
            extra = record(0x0018, body)
            before = 0x000A  # names come last in the globals
        elif name == "name_sheet_ref_error.xls":
            formula = bytes([0x3C]) + struct.pack("<HHH", 0, 0, 0)
            body = struct.pack("<HBBHHHBBBB", 0, 0, 3, len(formula), 0, 0, 0, 0, 0, 0) + b"\0Bad" + formula
            extra = record(0x0018, body)
            before = 0x000A
        patched = insert_before_first(stream, before, extra)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(compound_file(patched))


if __name__ == "__main__":
    main()
