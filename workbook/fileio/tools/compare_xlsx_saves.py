#!/usr/bin/python3
"""Compares what python3-openpyxl reads from an original package and from its saved copy.

Usage: compare_xlsx_saves.py ORIGINAL SAVED [ORIGINAL SAVED ...]
Prints one line per difference (values, formulas, number formats, fonts, fills, alignment, hidden
rows and columns, merges, sheet protection, sheet states, defined names) and a summary line per
pair; exits 1 when a saved copy does not load or differs.
"""
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")


def describe(path):
    book = openpyxl.load_workbook(path)
    out = {}
    for ws in book.worksheets:
        key = ws.title
        out[(key, "state")] = ws.sheet_state
        p = ws.protection
        out[(key, "protection")] = (p.sheet, p.password, p.formatCells, p.insertRows, p.deleteRows,
                                    p.selectLockedCells, p.selectUnlockedCells)
        out[(key, "merges")] = sorted(str(r) for r in ws.merged_cells.ranges)
        out[(key, "hidden rows")] = sorted(r for r, d in ws.row_dimensions.items() if d.hidden)
        out[(key, "hidden cols")] = sorted(c for c, d in ws.column_dimensions.items() if d.hidden)
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.has_style:
                    continue
                f = c.font
                fill = c.fill
                a = c.alignment
                out[(key, c.coordinate)] = (
                    c.value if not isinstance(c.value, float) else repr(c.value), c.number_format,
                    (f.name, f.sz, f.b, f.i, f.u, f.strike, f.color.rgb if f.color is not None else None),
                    # A gradient fill has stops, not a pattern's colours.
                    (getattr(fill, "fill_type", type(fill).__name__),
                     getattr(getattr(fill, "fgColor", None), "rgb", None)),
                    (a.horizontal, a.vertical, a.wrap_text, a.indent, a.text_rotation))
    for dn in book.defined_names.definedName:
        out[("names", dn.name, dn.localSheetId)] = (dn.attr_text, dn.hidden)
    return out


def main(args):
    failed = 0
    for original, saved in zip(args[0::2], args[1::2]):
        try:
            before = describe(original)
        except Exception as e:  # the peer cannot read the original: nothing to compare
            print(f"{original}\tskipped\t{type(e).__name__}")
            continue
        try:
            after = describe(saved)
        except Exception as e:
            print(f"{original}\tsaved copy does not load\t{type(e).__name__}: {e}")
            failed = 1
            continue
        differences = [k for k in set(before) | set(after) if before.get(k) != after.get(k)]
        for k in sorted(differences, key=str)[:10]:
            print(f"{original}\t{k}\t{before.get(k)!r}\t{after.get(k)!r}")
        print(f"{original}\t{len(differences)} differences")
        failed |= bool(differences)
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
