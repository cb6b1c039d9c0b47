#!/usr/bin/python3
"""Writes the seeds of the .xls chart fuzz target: the chart substreams (BOF to EOF) of a few corpus
workbooks, one file each, into workbook/fileio/fuzz/xls-chart-seeds/.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_chart_seeds.py"""
import os
import struct

from make_xls_chart_kinds import CORPUS, ROOT, workbook_stream

BOOKS = ["ole2/xls/SimpleChart.xls", "ole2/xls/WithThreeCharts.xls", "ole2/xls/SimpleScatterChart.xls",
         "ole2/xls/WithFormattedGraphTitle.xls", "ole2/xls/chart-tests-excel.xls"]
OUT = os.path.join(ROOT, "workbook", "fileio", "fuzz", "xls-chart-seeds")


def main():
    os.makedirs(OUT, exist_ok=True)
    n = 0
    for book in BOOKS:
        stream = workbook_stream(os.path.join(CORPUS, book))
        at = 0
        start = None
        while at + 4 <= len(stream):
            rtype, length = struct.unpack_from("<HH", stream, at)
            if rtype == 0x0809 and length >= 4 and struct.unpack_from("<H", stream, at + 6)[0] == 0x0020:
                start = at
            at += 4 + length
            if rtype == 0x000A and start is not None:
                if at - start <= 16384:
                    with open(os.path.join(OUT, "chart%02d" % n), "wb") as f:
                        f.write(stream[start:at])
                    n += 1
                start = None
            if n >= 24:
                return


if __name__ == "__main__":
    main()
