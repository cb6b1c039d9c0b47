#!/usr/bin/python3
"""Writes what openpyxl reads from the new chart parts of every gallery entry.

Usage: make_chart_gallery_table.py PARTS_FOLDER OUT.tsv [PREFIX]
       make_chart_gallery_table.py WORKBOOK.xlsx OUT.tsv

PARTS_FOLDER holds PREFIXN.xml (PREFIX "gallery" unless given) as the write tests leave them in
the build folder: ChartPartWrite.EveryGalleryEntryWritesAPartThatReadsBack in chart-gallery-parts
(gallery0.xml ...), ChartPartWrite.ChangedChartsRewriteTheirGroupAndKeepTheRest in
chart-edit-parts (edit0.xml ...). One line per fact: gallery entry, field,
value. Fields: kind (the chart-type element), grouping (percentStacked, stacked or plain),
barDir, series, sN.val.f and sN.val.n (the values' formula and point count).

Given a saved workbook instead of a folder (ChartPartWrite.EveryGalleryEntrySavedAsAChartSheetReads
leaves chart-sheet-saves/gallery_sheets.xlsx), the charts are those of its chart sheets as
openpyxl loads the workbook, numbered in sheet order.
"""
import os
import sys
from xml.etree import ElementTree as ET

from openpyxl.chart.chartspace import ChartSpace


def chart_groups(folder, prefix):
    """The chart-type groups of each chart, in plot-area order."""
    if folder.endswith('.xlsx'):
        import openpyxl
        book = openpyxl.load_workbook(folder)
        for sheet in book.chartsheets:
            # The workbook reader gives the first group, with the plot area's others beside it.
            chart = sheet._charts[0]
            yield [chart] + [c for c in chart.plot_area._charts if c is not chart]
        return
    n = 0
    while os.path.exists('%s/%s%d.xml' % (folder, prefix, n)):
        with open('%s/%s%d.xml' % (folder, prefix, n), 'rb') as f:
            yield ChartSpace.from_tree(ET.fromstring(f.read())).chart.plotArea._charts
        n += 1


def main():
    folder, out = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else 'gallery'
    rows = []
    for n, charts in enumerate(chart_groups(folder, prefix)):
        chart = charts[-1]
        rows.append((n, 'kind', chart.tagname))
        grouping = getattr(chart, 'grouping', None)
        rows.append((n, 'grouping', grouping if grouping in ('percentStacked', 'stacked') else 'plain'))
        if chart.tagname in ('barChart', 'bar3DChart'):
            rows.append((n, 'barDir', chart.barDir))
        series = [s for c in charts for s in c.series]
        rows.append((n, 'series', str(len(series))))
        for i, s in enumerate(series):
            data = s.val if s.val is not None else s.yVal
            ref = data.numRef if data is not None else None
            rows.append((n, 's%d.val.f' % i, ref.f if ref is not None else ''))
            count = ref.numCache.ptCount if ref is not None and ref.numCache is not None else 0
            rows.append((n, 's%d.val.n' % i, str(count)))
    with open(out, 'w', encoding='utf-8') as f:
        f.write('# part\tfield\tvalue (openpyxl %s; tools/make_chart_gallery_table.py)\n'
                % __import__('openpyxl').__version__)
        for row in rows:
            f.write('%d\t%s\t%s\n' % row)


if __name__ == '__main__':
    main()
