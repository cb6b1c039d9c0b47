#!/usr/bin/python3
"""Makes sort200.xlsx, 200 rows of a name, a score and an id under a header row, and
sort_expected.tsv, the order LibreOffice gives those rows (by their ids) when the range A1:C201 is
sorted by the name ascending, then the score descending, once with the first row as a header and
once without. LibreOffice runs headless through python3-uno with a profile of its own in a
temporary folder. Run once; both files are committed beside it.

usage: make_sort.py OUTPUT_FOLDER
"""
import os
import random
import sys

import openpyxl

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5))
sys.path.insert(0, os.path.join(ROOT, "scripts"))  # the office that sorts

NAMES = ["apple", "Apple", "APPLE", "banana", "Banana", "cherry", "Cherry", "date", "Date", "elder",
         "fig", "Fig", "grape", "kiwi", "Kiwi", "lemon", "mango", "Mango", "zeta", "Zulu", "ab",
         "a b", "a-b", "10", "9", "Name"]
NUMBERS = [3, 25, 100, 7.5, -2]


def make_rows():
    rng = random.Random(7)
    rows = []
    for i in range(200):
        pick = rng.random()
        if pick < 0.1:
            name = rng.choice(NUMBERS)
        elif pick < 0.14:
            name = None
        else:
            name = rng.choice(NAMES)
        rows.append((name, rng.randrange(10), i + 1))
    return rows


def write_fixture(path, rows):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet.append(["Name", "Score", "Id"])
    for name, score, ident in rows:
        sheet.append([name, score, ident])
    book.save(path)


def libreoffice_orders(path):
    import uno
    from libreoffice_peer import office, prop
    from com.sun.star.table import TableSortField

    with office() as (context, desktop):
        orders = {}
        for case, header in (("header", True), ("noheader", False)):
            document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                    (prop("Hidden", True),))
            sheet = document.Sheets.getByIndex(0)
            cells = sheet.getCellRangeByName("A1:C201")
            by_name = TableSortField()
            by_name.Field = 0
            by_name.IsAscending = True
            by_name.IsCaseSensitive = False
            by_score = TableSortField()
            by_score.Field = 1
            by_score.IsAscending = False
            cells.sort((prop("SortFields", uno.Any("[]com.sun.star.table.TableSortField", (by_name, by_score))),
                        prop("ContainsHeader", header)))
            orders[case] = [sheet.getCellByPosition(2, r).getString() for r in range(201)]
            document.close(True)
    return orders


def main():
    folder = sys.argv[1]
    fixture = os.path.join(folder, "sort200.xlsx")
    write_fixture(fixture, make_rows())
    orders = libreoffice_orders(fixture)
    with open(os.path.join(folder, "sort_expected.tsv"), "w") as out:
        out.write("# case\trow\tid (the Id column after LibreOffice's sort; row 1 is the first row)\n")
        for case in ("header", "noheader"):
            for row, ident in enumerate(orders[case], start=1):
                out.write("%s\t%d\t%s\n" % (case, row, ident))


if __name__ == "__main__":
    main()
