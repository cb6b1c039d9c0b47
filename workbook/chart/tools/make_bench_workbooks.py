#!/usr/bin/python3
"""Writes the workbooks with which the chart benchmark times LibreOffice.

The data (10,000 rows: x = 1, 2, 3 ... in column A, y = 37 x mod 101 in column B, as the benchmark
fills its own workbook) sits on a hidden sheet, so that a PDF export prints only the first sheet:
"plain.xlsx" has it empty, "line.xlsx", "scatter.xlsx" and "column.xlsx" hold one chart of the
10,000 points. The benchmark converts each and reports the time a chart adds.

Usage: make_bench_workbooks.py OUTPUT_FOLDER   (needs openpyxl)
"""
import os
import sys

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, Reference, ScatterChart, Series

ROWS = 10000


def book(kind):
    wb = Workbook()
    front = wb.active
    front.title = "Chart"
    data = wb.create_sheet("Data")
    for i in range(ROWS):
        data.cell(row=i + 1, column=1, value=i + 1)
        data.cell(row=i + 1, column=2, value=(i * 37) % 101)
    data.sheet_state = "hidden"
    ys = Reference(data, min_col=2, min_row=1, max_row=ROWS)
    if kind == "line":
        chart = LineChart()
        chart.add_data(ys)
    elif kind == "column":
        chart = BarChart()
        chart.add_data(ys)
    elif kind == "scatter":
        chart = ScatterChart()
        chart.series.append(Series(ys, Reference(data, min_col=1, min_row=1, max_row=ROWS)))
    else:
        return wb
    chart.width, chart.height = 12.7, 16.9  # 480 x 640 pixels at 96 dots an inch
    front.add_chart(chart, "A1")
    return wb


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for kind in ("plain", "line", "scatter", "column"):
        book(kind).save(os.path.join(out, kind + ".xlsx"))


if __name__ == "__main__":
    main()
