#!/usr/bin/python3
"""Writes what openpyxl reads from every chart part of the corpus workbooks that carry charts.

Usage: make_chart_part_tables.py CORPUS_XLSX_FOLDER OUT.tsv

One line per fact: workbook, part, field, value. Fields:
  kind       the last chart-type element of the plot area (its local name)
  grouping   percentStacked, stacked or plain (clustered, standard or none)
  barDir     bar or col (bar charts only)
  vary       1 or 0
  series     number of series over every chart-type element of the plot area
  sN.K.f     series N's formula of K (val, cat, tx); K is val/cat also for yVal/xVal
  sN.K.n     the cache's point count (ptCount, or the highest idx + 1 without one)
  sN.K.pts   idx=value;... of the cache (numbers as Python repr of the float)
  sN.tx.v    the cached series name
  title      the chart title's text (rich runs joined, or the string reference's cache)
  axes       number of catAx, valAx and dateAx elements
  style      the c:style val (0 without one)
"""
import sys
import zipfile
from xml.etree import ElementTree as ET

C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'

from openpyxl.chart.chartspace import ChartSpace

WORKBOOKS = ['WithChart.xlsx', 'WithThreeCharts.xlsx', 'WithChartSheet.xlsx', 'SimpleScatterChart.xlsx',
             '123233_charts.xlsx', 'gnumeric_excel12_charts.xlsx', 'BlankSheetTypes.xlsm']
TYPES = ['area3DChart', 'areaChart', 'bar3DChart', 'barChart', 'bubbleChart', 'doughnutChart', 'line3DChart',
         'lineChart', 'ofPieChart', 'pie3DChart', 'pieChart', 'radarChart', 'scatterChart', 'stockChart',
         'surface3DChart', 'surfaceChart']


def number(text):
    try:
        v = float(text)
    except ValueError:
        return ''
    if v != v or v in (float('inf'), float('-inf')):
        return ''
    return repr(v)


def cache_lines(prefix, ref, text):
    out = []
    if ref is None:
        return out
    if ref.f is not None:
        out.append((prefix + '.f', ref.f))
    cache = getattr(ref, 'numCache', None) or getattr(ref, 'strCache', None)
    if cache is None:
        return out
    pts = sorted(cache.pt, key=lambda p: p.idx)
    n = cache.ptCount if cache.ptCount is not None else (max([p.idx for p in pts]) + 1 if pts else 0)
    out.append((prefix + '.n', str(n)))
    out.append((prefix + '.pts', ';'.join('%d=%s' % (p.idx, p.v if text else number(p.v)) for p in pts)))
    return out


def title_text(title):
    if title is None or title.tx is None:
        return ''
    if title.tx.rich is not None:
        return ''.join((r.t or '') for p in title.tx.rich.p for r in (p.r or []))
    if title.tx.strRef is not None and title.tx.strRef.strCache is not None:
        return ''.join(p.v for p in title.tx.strRef.strCache.pt)
    return ''


def chart_lines(xml):
    root = ET.fromstring(xml)
    space = ChartSpace.from_tree(root)
    plot = space.chart.plotArea
    lines = []
    kinds = [e for e in root.find(C + 'chart').find(C + 'plotArea') if e.tag[len(C):] in TYPES]
    charts = plot._charts
    last = charts[-1] if charts else None
    lines.append(('kind', kinds[-1].tag[len(C):] if kinds else ''))
    grouping = getattr(last, 'grouping', None) if last is not None else None
    lines.append(('grouping', grouping if grouping in ('percentStacked', 'stacked') else 'plain'))
    if last is not None and last.tagname in ('barChart', 'bar3DChart'):
        lines.append(('barDir', last.barDir))
    lines.append(('vary', '1' if last is not None and last.varyColors else '0'))
    series = [s for c in charts for s in c.series]
    lines.append(('series', str(len(series))))
    for i, s in enumerate(series):
        p = 's%d' % i
        if s.tx is not None:
            if s.tx.strRef is not None:
                lines.append((p + '.tx.f', s.tx.strRef.f))
                if s.tx.strRef.strCache is not None:
                    lines.append((p + '.tx.v', ''.join(pt.v.replace('\n', ' ') for pt in s.tx.strRef.strCache.pt)))
            elif s.tx.v is not None:
                lines.append((p + '.tx.v', s.tx.v.replace('\n', ' ')))
        for name in ('val', 'yVal'):
            ds = getattr(s, name, None)
            if ds is not None:
                lines += cache_lines(p + '.val', ds.numRef or ds.numLit, False)
        for name in ('cat', 'xVal'):
            ds = getattr(s, name, None)
            if ds is None:
                continue
            if ds.numRef is not None:
                lines += cache_lines(p + '.cat', ds.numRef, False)
            elif ds.strRef is not None:
                lines += cache_lines(p + '.cat', ds.strRef, True)
    lines.append(('title', title_text(space.chart.title)))
    lines.append(('axes', str(len(plot._axes))))
    lines.append(('style', str(int(space.style) if space.style is not None else 0)))
    return lines


def main():
    folder, out = sys.argv[1], sys.argv[2]
    rows = []
    for book in WORKBOOKS:
        with zipfile.ZipFile(folder + '/' + book) as z:
            parts = sorted((n for n in z.namelist() if n.startswith('xl/charts/chart')),
                           key=lambda n: int(n[len('xl/charts/chart'):-4]))
            for part in parts:
                for field, value in chart_lines(z.read(part)):
                    value = (value or '').replace('\t', ' ').replace('\n', '\\n')
                    rows.append('%s\t%s\t%s\t%s' % (book, part, field, value))
    with open(out, 'w', encoding='utf-8') as f:
        f.write('# workbook\tpart\tfield\tvalue (openpyxl %s; tools/make_chart_part_tables.py)\n'
                % __import__('openpyxl').__version__)
        f.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
