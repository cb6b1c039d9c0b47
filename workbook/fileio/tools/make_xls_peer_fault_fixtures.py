#!/usr/bin/python3
"""Makes the .xls fixtures of workbook/fileio/tests/data/peer_faults/: small workbooks written by xlwt
with records patched in that xlwt cannot write, each laid out the way a real writer lays out what
a save once got wrong. Apache POI, xlrd and LibreOffice read every one of them (but xlrd, which reads
no encrypted workbook, rc4_rows.xls).
- data_table_text.xls: Sheet1!B2:B4 is a data table over B1 (=C1&"x", C1 its column input) whose
  cells store text results: each FORMULA (tTbl) is followed by the TABLE record (first cell only)
  and then by the STRING record that holds its text.
- objects_in_last_block.xls: the last row block holds, between its cells and its DBCELL, the
  sheet's drawing (MSODRAWING, OBJ), its merged range and a data validation (DVAL, DV), as some
  writers leave them; a row added below (Z999) must still go in front of them.
- no_dimensions.xls: a sheet without INDEX, DBCELL or DIMENSIONS, its cells followed by a data
  validation: the row blocks an open builds must hold the cells where they stand, not behind the
  validation where a DIMENSIONS made for the sheet goes.
- cell_between_blocks.xls: a cell record (C1) that stands between two row blocks, outside both,
  as some writers leave one: a save writes the cell into its row block, and must not keep the old
  record where it stood as a second copy of the cell.
- empty_sheet_without_dimensions.xls: the first sheet is empty, with an INDEX of no row blocks and
  no DIMENSIONS record at all, as a writer leaves an empty sheet without a cell table; the second
  holds cells. A cell typed into the first sheet must find where its cell table begins.
- formatted_rows_run.xls: four rows of numbers, then 2,000 empty rows given a height of their own,
  their ROW records in one run after the cells, without INDEX or DBCELLs, as a writer leaves rows
  formatted far past the cells: the cell table built at open must take the whole run.
- rc4_rows.xls: a sheet of texts and numbers in 40 rows, enciphered with RC4 under the password a
  reader tries by itself (VelvetSweatshop), the record headers, BOFs, INTERFACEHDR and the
  BOUNDSHEET positions in clear as the format has them: rows moved above the cells must leave the
  headers in clear.
- sst_phonetic.xls: the shared strings hold East Asian texts with phonetic (extension) blocks,
  enough of them that the rewritten table must continue in CONTINUE records somewhere inside one
  string's phonetic block.
The sheets' BOUNDSHEET positions follow the records. Run from the project root with
/usr/bin/python3 (python3-xlwt, python3-olefile).
"""
import hashlib
import os
import struct
import sys

import xlwt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_odd_record_fixtures import compound_file  # noqa: E402
from make_xls_kept_reference_fixtures import join, parse, xlwt_stream  # noqa: E402

OUT = os.path.join("workbook", "fileio", "tests", "data", "peer_faults")
BOF, EOF_, FORMULA, STRING, TABLE, ROW, DBCELL, INDEX, WINDOW2 = (
    0x0809, 0x000A, 0x0006, 0x0207, 0x0236, 0x0208, 0x00D7, 0x020B, 0x023E)
MERGEDCELLS, MSODRAWING, OBJ, DVAL, DV, SST, EXTSST, CONTINUE, LABELSST, NOTE, TXO = (
    0x00E5, 0x00EC, 0x005D, 0x01B2, 0x01BE, 0x00FC, 0x00FF, 0x003C, 0x00FD, 0x001C, 0x01B6)


def sheet_span(records, sheet):
    """The indices [first, end) of the records of the sheet-th worksheet (0-based), BOF to EOF."""
    bofs = [i for i, (kind, _) in enumerate(records) if kind == BOF][1:]
    first = bofs[sheet]
    end = next(i for i in range(first, len(records)) if records[i][0] == EOF_)
    return first, end + 1


def text_string(text):
    """A BIFF8 string with a 16-bit count, its characters compressed when they fit in a byte."""
    if all(ord(c) < 256 for c in text):
        return struct.pack("<HB", len(text), 0) + text.encode("latin-1")
    return struct.pack("<HB", len(text), 1) + text.encode("utf-16-le")


def data_table_text():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, "input")
    for r in range(1, 4):
        sheet.write(r, 0, r)
    sheet.write(0, 1, xlwt.Formula('C1&"x"'))
    sheet.write(0, 2, 7)
    records = [[kind, body] for kind, body in parse(xlwt_stream(book))]
    first, end = sheet_span(records, 0)
    out = records[:first]
    for kind, body in records[first:end]:
        if kind == FORMULA and struct.unpack_from("<HH", body, 0) == (0, 1):
            # B1 shows "7x": a text result, so a STRING follows.
            body[6:14] = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
            out.append([kind, body])
            out.append([STRING, bytearray(text_string("7x"))])
            continue
        out.append([kind, body])
        if kind == ROW:
            r = struct.unpack_from("<H", body, 0)[0]
            if 1 <= r <= 3:
                struct.pack_into("<HH", body, 2, 0, 2)  # the row's cells now reach column B
    # The interior cells, each after its row's number in A; tTbl names the table's first cell (B2).
    result = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
    tokens = bytes([0x02]) + struct.pack("<HH", 1, 1)
    placed = []
    for i, (kind, body) in enumerate(out):
        if i < first or kind == FORMULA or len(body) < 4:
            continue
        if kind not in (0x027E, 0x0203) or struct.unpack_from("<H", body, 2)[0] != 0:
            continue
        r = struct.unpack_from("<H", body, 0)[0]
        if not 1 <= r <= 3:
            continue
        formula = struct.pack("<HHH", r, 1, 15) + result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens
        extra = [[FORMULA, bytearray(formula)]]
        if r == 1:
            # The table: rows 2-4 of column B, its column input cell C1 (row 0, column 2).
            extra.append([TABLE, bytearray(struct.pack("<HHBBHHHHH", 1, 3, 1, 1, 0x0000, 0, 2, 0, 0))])
        extra.append([STRING, bytearray(text_string("%dx" % r))])
        placed.append((i + 1, extra))
    for at, extra in reversed(placed):
        out[at:at] = extra
    return join(out + records[end:])


def record_bytes(kind, body):
    return struct.pack("<HH", kind, len(body)) + bytes(body)


def worksheet(blocks, before_cells=(), after_table=(), dimensions=(0, 1, 0, 1)):
    """A worksheet substream from its cell table: blocks is a list of (rows, cells, inside) per row
    block, rows the ROW numbers, cells the cell records, inside the records a writer left between
    the block's cells and its DBCELL. INDEX and DBCELLs point where they should. Returns the
    substream's records as [kind, body] pairs whose INDEX holds positions relative to the BOF."""
    bof = [BOF, bytearray(struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0x000080C9, 0x00000206))]
    first_row = min(r for rows, _, _ in blocks for r in rows)
    last_row = max(r for rows, _, _ in blocks for r in rows)
    index = [INDEX, bytearray(struct.pack("<IIII", 0, first_row, last_row + 1, 0) + b"\0" * 4 * len(blocks))]
    head = [bof, index, [0x0225, bytearray(struct.pack("<HH", 0, 255))], [0x0055, bytearray(struct.pack("<H", 8))]]
    head += [list(r) for r in before_cells]
    head.append([0x0200, bytearray(struct.pack("<IIHHH", dimensions[0], dimensions[1], dimensions[2],
                                              dimensions[3], 0))])
    out = head
    at = sum(4 + len(b) for _, b in out)
    dbcells = []
    for rows, cells, inside in blocks:
        start = at
        for r in rows:
            body = bytearray(struct.pack("<HHHHHHHH", r, 0, 256, 0x00FF, 0, 0, 0x0100, 0x000F))
            out.append([ROW, body])
            at += 20
        first_cell = at
        for kind, body in list(cells) + list(inside):
            out.append([kind, bytearray(body)])
            at += 4 + len(body)
        entries = [first_cell - (start + 20)] + [0] * (len(rows) - 1)
        out.append([DBCELL, bytearray(struct.pack("<I", at - start) + b"".join(struct.pack("<H", e) for e in entries))])
        dbcells.append(at)
        at += 4 + len(out[-1][1])
    for k, position in enumerate(dbcells):
        struct.pack_into("<I", index[1], 16 + 4 * k, position)
    out += [list(r) for r in after_table]
    out.append([WINDOW2, bytearray(struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0))])
    out.append([EOF_, bytearray()])
    return out


def place_sheet(globals_records, sheet):
    """The stream of the globals (one BOUNDSHEET) and the sheet, the INDEX's and DBCELLs' positions
    made absolute."""
    base = sum(4 + len(b) for _, b in globals_records)
    for kind, body in sheet:
        if kind == INDEX:
            blocks = (len(body) - 16) // 4
            for k in range(blocks):
                struct.pack_into("<I", body, 16 + 4 * k, struct.unpack_from("<I", body, 16 + 4 * k)[0] + base)
    return join(globals_records + sheet)


def number(row, column, value):
    return (0x0203, struct.pack("<HHHd", row, column, 15, value))


def one_sheet_globals():
    book = xlwt.Workbook()
    book.add_sheet("Sheet1").write(0, 0, 1)
    records = [[kind, body] for kind, body in parse(xlwt_stream(book))]
    first, _ = sheet_span(records, 0)
    return records[:first]


def validation_records():
    """DVAL with one DV: a whole number between 1 and 10 in A1:A3."""
    dval = struct.pack("<HIIII", 0, 0, 0, 0xFFFFFFFF, 1)
    empty = struct.pack("<HBB", 1, 0, 0)  # an empty string is stored as one zero character
    flags = 1 | (1 << 8) | (1 << 18) | (1 << 19)  # whole number, blanks allowed, prompt and error shown
    formula1 = struct.pack("<HH", 3, 0) + bytes([0x1E]) + struct.pack("<H", 1)
    formula2 = struct.pack("<HH", 3, 0) + bytes([0x1E]) + struct.pack("<H", 10)
    dv = struct.pack("<I", flags) + empty * 4 + formula1 + formula2 + struct.pack("<HHHHH", 1, 0, 2, 0, 0)
    return [(DVAL, dval), (DV, dv)]


def objects_in_last_block():
    cells = [[number(r, 0, r + 1), number(r, 1, 10 * (r + 1))] for r in range(40)]
    first = (list(range(0, 32)), [c for r in range(0, 32) for c in cells[r]], [])
    merged = (MERGEDCELLS, struct.pack("<HHHHH", 1, 0, 1, 2, 3))
    last = (list(range(32, 40)), [c for r in range(32, 40) for c in cells[r]], [merged] + validation_records())
    return place_sheet(one_sheet_globals(), worksheet([first, last], dimensions=(0, 40, 0, 2)))


def no_dimensions():
    """No INDEX, DBCELL or DIMENSIONS (readers do without them): ROW records and cells, then a data
    validation, then the window settings."""
    bof = [BOF, bytearray(struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0x000080C9, 0x00000206))]
    sheet = [bof, [0x0225, bytearray(struct.pack("<HH", 0, 255))], [0x0055, bytearray(struct.pack("<H", 8))]]
    for r in range(3):
        sheet.append([ROW, bytearray(struct.pack("<HHHHHHHH", r, 0, 2, 0x00FF, 0, 0, 0x0100, 0x000F))])
    for r in range(3):
        for kind, body in (number(r, 0, r + 1), number(r, 1, 10 * (r + 1))):
            sheet.append([kind, bytearray(body)])
    sheet += [[kind, bytearray(body)] for kind, body in validation_records()]
    sheet.append([WINDOW2, bytearray(struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0))])
    sheet.append([EOF_, bytearray()])
    return join(one_sheet_globals() + sheet)


def formatted_rows_run():
    bof = [BOF, bytearray(struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0x000080C9, 0x00000206))]
    sheet = [bof, [0x0225, bytearray(struct.pack("<HH", 0, 255))], [0x0055, bytearray(struct.pack("<H", 8))],
             [0x0200, bytearray(struct.pack("<IIHHH", 0, 4, 0, 1, 0))]]
    # ROW: row, first and last column, height (twips), reserved, flags (0x40: height set), XF.
    for r in range(4):
        sheet.append([ROW, bytearray(struct.pack("<HHHHHHHH", r, 0, 1, 300, 0, 0, 0x0140, 0x000F))])
    for r in range(4):
        kind, body = number(r, 0, r + 1)
        sheet.append([kind, bytearray(body)])
    for r in range(4, 2004):
        sheet.append([ROW, bytearray(struct.pack("<HHHHHHHH", r, 0, 0, 400, 0, 0, 0x0140, 0x000F))])
    sheet.append([WINDOW2, bytearray(struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0))])
    sheet.append([EOF_, bytearray()])
    return join(one_sheet_globals() + sheet)


def cell_between_blocks():
    cells = [[number(r, 0, r + 1), number(r, 1, 10 * (r + 1))] for r in range(35)]
    blocks = [(list(rows), [c for r in rows for c in cells[r]], []) for rows in (range(0, 32), range(32, 35))]
    sheet = worksheet(blocks, dimensions=(0, 35, 0, 3))
    # C1 after the first block's DBCELL: the later DBCELL moves by the record's size.
    stray = list(number(0, 2, 99))
    first = next(i for i, (kind, _) in enumerate(sheet) if kind == DBCELL)
    sheet.insert(first + 1, [stray[0], bytearray(stray[1])])
    index = next(body for kind, body in sheet if kind == INDEX)
    struct.pack_into("<I", index, 20, struct.unpack_from("<I", index, 20)[0] + 4 + len(stray[1]))
    return place_sheet(one_sheet_globals(), sheet)


def empty_sheet_without_dimensions():
    book = xlwt.Workbook()
    book.add_sheet("Cover")
    data = book.add_sheet("Data")
    data.write(0, 0, "Item")
    data.write(1, 0, 5)
    data.write(1, 1, xlwt.Formula("A2*2"))
    records = [[kind, body] for kind, body in parse(xlwt_stream(book))]
    first, end = sheet_span(records, 0)
    cover = [r for r in records[first:end] if r[0] != 0x0200]
    cover.insert(1, [INDEX, bytearray(struct.pack("<IIII", 0, 0, 0, 0))])
    for kind, body in records:
        if kind == FORMULA:
            struct.pack_into("<d", body, 6, 10.0)  # the result a calculating writer stores
    return join(records[:first] + cover + records[end:])


def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out, i, j = bytearray(), 0, 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def rc4_block_key(password, salt, block):
    """The key of one 1,024-byte block of the stream: MD5 over the password, five bytes of it with
    the salt sixteen times over, five bytes of that with the block number."""
    first = hashlib.md5(password.encode("utf-16-le")).digest()[:5]
    second = hashlib.md5((first + salt) * 16).digest()[:5]
    return hashlib.md5(second + struct.pack("<I", block)).digest()


def rc4_encipher(records, password="VelvetSweatshop"):
    """The stream of the records with a FILEPASS (RC4) after the first BOF and every record after it
    enciphered by its absolute position, but for the headers and the parts the format keeps clear."""
    salt = bytes(range(0x30, 0x40))
    verifier = bytes(range(0x51, 0x61))
    check = rc4(rc4_block_key(password, salt, 0), verifier + hashlib.md5(verifier).digest())
    records = records[:1] + [[0x002F, bytearray(struct.pack("<HHH", 1, 1, 1) + salt + check)]] + records[1:]
    stream = bytearray(join(records))
    at, blocks = 0, {}
    for index, (kind, body) in enumerate(records):
        start = at + 4
        at = start + len(body)
        if index < 2 or kind in (BOF, 0x00E1):
            continue
        first = start + 4 if kind == 0x0085 else start  # a BOUNDSHEET's position stays clear
        for p in range(first, at):
            block = p // 1024
            if block not in blocks:
                blocks[block] = rc4(rc4_block_key(password, salt, block), bytes(1024))
            stream[p] ^= blocks[block][p % 1024]
    return bytes(stream)


def rc4_rows():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, "first text")
    for row in range(1, 40):
        sheet.write(row, 0, "row %d" % (row + 1))
        sheet.write(row, 1, row * 10)
    records = [[kind, body] for kind, body in parse(xlwt_stream(book))]
    last = max(i for i, (kind, _) in enumerate(records) if kind == EOF_)
    return rc4_encipher(records[:last + 1])


def phonetic_block(reading):
    """The extension block of a string with a phonetic reading: ExtRst (reserved 1, its size, the
    phonetic settings, the reading, one run over the whole text)."""
    st = struct.pack("<H", len(reading)) + reading.encode("utf-16-le")
    body = struct.pack("<HH", 0, 1) + struct.pack("<HH", 1, len(reading)) + st + struct.pack("<HHH", 0, 0, 2)
    return struct.pack("<HH", 1, len(body)) + body


def sst_records(strings):
    """SST and CONTINUE records of the (text, extension) pairs, each record ending where the next
    string does not fit whole, as careful writers break them."""
    pieces = []
    for text, ext in strings:
        wide = any(ord(c) > 255 for c in text)
        chars = text.encode("utf-16-le") if wide else text.encode("latin-1")
        flags = (1 if wide else 0) | (0x04 if ext else 0)
        head = struct.pack("<HB", len(text), flags) + (struct.pack("<I", len(ext)) if ext else b"")
        pieces.append(head + chars + ext)
    records, body, kind = [], bytearray(struct.pack("<II", len(strings), len(strings))), SST
    for piece in pieces:
        if len(body) + len(piece) > 8224:
            records.append([kind, body])
            body, kind = bytearray(), CONTINUE
        body += piece
    records.append([kind, body])
    return records


def sst_phonetic():
    """Column A: 79 strings of 100 characters, one of 64, then a two-character text with a reading:
    rewritten in cell order into records of 8,224 bytes, the reading's extension block starts one
    byte before the end of the first record."""
    fillers = ["%03d" % i + "f" * 97 for i in range(79)] + ["end" + "g" * 61]
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    for r, text in enumerate(fillers + ["漢字"]):
        sheet.write(r, 0, text)
    records = [[kind, body] for kind, body in parse(xlwt_stream(book))]
    out = []
    for kind, body in records:
        if kind in (EXTSST, CONTINUE) and out and out[-1][0] in (SST, CONTINUE, EXTSST):
            continue  # xlwt's own table and its index
        if kind == SST:
            out += sst_records([(t, b"") for t in fillers] + [("漢字", phonetic_block("カンジ"))])
            continue
        out.append([kind, body])
    return join(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, make in (("data_table_text.xls", data_table_text), ("objects_in_last_block.xls", objects_in_last_block),
                       ("no_dimensions.xls", no_dimensions), ("cell_between_blocks.xls", cell_between_blocks),
                       ("sst_phonetic.xls", sst_phonetic),
                       ("empty_sheet_without_dimensions.xls", empty_sheet_without_dimensions),
                       ("formatted_rows_run.xls", formatted_rows_run), ("rc4_rows.xls", rc4_rows)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(compound_file(make()))


if __name__ == "__main__":
    main()
