#!/usr/bin/python3
"""Writes the expected cell tables of the corpus .xlsx/.xlsm files that open, as python3-openpyxl
reads them: one TSV per workbook (sheet, A1 reference, kind, value, formula text, number-format
code), in the cell dump's own forms (sheet_dump). Values are the results the file stores.
Run from the project root: /usr/bin/python3 sheet/fileio/tools/make_xlsx_peer_tables.py"""
import datetime
import os
import warnings

import openpyxl
from openpyxl.utils.datetime import to_excel
from corpus_tables import CORPUS, DATA, XLSX_CODES, escape, opening_workbooks
from dump_number import dump_number

OUT = os.path.join(DATA, "openpyxl")


def value_of(cell, epoch):
    v = cell.value
    if v is None:
        return None
    if isinstance(v, bool):
        return "bool", "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return "number", dump_number(float(v))
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return "number", dump_number(float(to_excel(v, epoch)))
    if cell.data_type == "e":
        return "error", escape(str(v))
    return "text", escape(str(v))


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        formulas = openpyxl.load_workbook(path, data_only=False)
        values = openpyxl.load_workbook(path, data_only=True)
    lines = []
    for sheet in formulas.worksheets:
        stored = values[sheet.title]
        epoch = formulas.epoch
        for row in sheet.iter_rows():
            for cell in row:
                raw = cell.value
                formula = ""
                if isinstance(raw, str) and cell.data_type == "f":
                    formula = raw
                elif raw is not None and type(raw).__name__ == "ArrayFormula":
                    formula = "=" + raw.text.lstrip("=")
                kept = value_of(stored[cell.coordinate], epoch)
                if kept is None and not formula:
                    continue
                kind, value = kept if kept else ("empty", "")
                lines.append("\t".join([escape(sheet.title), cell.coordinate, kind, value, escape(formula),
                                        escape(cell.number_format or "")]))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    for path in opening_workbooks(XLSX_CODES):
        name = path.replace("/", "__")
        try:
            lines = dump(os.path.join(CORPUS, path))
        except Exception as error:  # a workbook openpyxl cannot read has no table
            print("skipped", path, error)
            continue
        with open(os.path.join(OUT, name + ".tsv"), "w", encoding="utf-8") as out:
            out.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
