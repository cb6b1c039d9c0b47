#!/usr/bin/python3
"""Writes what LibreOffice reads from the charts of the corpus workbooks that carry charts.

Usage: make_chart_lo_table.py CORPUS_XLSX_FOLDER OUT.tsv [WORKBOOK ...]

Starts soffice headless on a private profile and pipe, opens each workbook through python3-uno
and writes one line per chart and fact: workbook, sheet, chart index on the sheet (embedded charts
in draw-page order, a chart sheet's chart as 0), field, value. Fields: type (the diagram service's
last name, e.g. BarDiagram), title (empty without one), series (count), sN.values (the values'
source range as LibreOffice writes it). Without workbooks named, the corpus workbooks that carry
charts; ChartPartWrite.EveryGalleryEntrySavedAsAChartSheetReads leaves gallery_sheets.xlsx in the
build folder's chart-sheet-saves for this script.
"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
from libreoffice_peer import office, prop  # noqa: E402

WORKBOOKS = ['WithChart.xlsx', 'WithThreeCharts.xlsx', 'WithChartSheet.xlsx', 'SimpleScatterChart.xlsx',
             '123233_charts.xlsx', 'gnumeric_excel12_charts.xlsx', 'BlankSheetTypes.xlsm']


def chart_lines(chart):
    lines = []
    diagram = chart.getDiagram()
    lines.append(('type', diagram.getDiagramType().split('.')[-1]))
    title = ''
    if chart.HasMainTitle:
        title = chart.getTitle().String
    lines.append(('title', title))
    series = []
    first = chart.getFirstDiagram()
    for system in first.getCoordinateSystems():
        for kind in system.getChartTypes():
            series.extend(kind.getDataSeries())
    lines.append(('series', str(len(series))))
    for i, s in enumerate(series):
        values = ''
        for seq in s.getDataSequences():
            v = seq.getValues()
            if v is not None and v.Role == 'values-y':
                values = v.getSourceRangeRepresentation()
        lines.append(('s%d.values' % i, values))
    return lines


def main():
    folder, out = sys.argv[1], sys.argv[2]
    books = sys.argv[3:] or WORKBOOKS
    rows = []
    with office() as (context, desktop):
        for book in books:
            url = uno.systemPathToFileUrl(os.path.abspath(os.path.join(folder, book)))
            doc = desktop.loadComponentFromURL(url, '_blank', 0, (prop('Hidden', True),))
            sheets = doc.getSheets()
            for s in range(sheets.getCount()):
                sheet = sheets.getByIndex(s)
                charts = sheet.getCharts()
                for c in range(charts.getCount()):
                    chart = charts.getByIndex(c).getEmbeddedObject()
                    for field, value in chart_lines(chart):
                        rows.append((book, sheet.getName(), c, field, value.replace('\t', ' ').replace('\n', '\\n')))
            doc.close(True)
    with open(out, 'w', encoding='utf-8') as f:
        f.write('# workbook\tsheet\tchart\tfield\tvalue (LibreOffice through python3-uno; '
                'tools/make_chart_lo_table.py)\n')
        for row in rows:
            f.write('%s\t%s\t%d\t%s\t%s\n' % row)


if __name__ == '__main__':
    main()
