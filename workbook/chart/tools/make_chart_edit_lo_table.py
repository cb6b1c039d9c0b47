#!/usr/bin/python3
"""Writes what LibreOffice reads from the workbooks whose charts the program changed and saved.

Usage (from the project root): /usr/bin/python3 workbook/chart/tools/make_chart_edit_lo_table.py BUILD_FOLDER
(needs python3-uno and LibreOffice). Run once after ChartPartEditSave.ChangedCorpusChartsSavedReadInLibreOfficeAsMade
has left its workbooks in BUILD_FOLDER/chart-edit-saves; the table is committed.

Each workbook is copied to a scratch folder and opened through python3-uno; one line per chart
and fact: case (the workbook's name without .xlsx), sheet index, chart index on the sheet, field,
value. Fields: type (the diagram service's last name), 3d (0/1), title (paragraphs joined by
" / "), series, sN.values (the values' source range, plain: Sheet!A1:B2).
Written to workbook/chart/tests/data/chart_edit_saves_libreoffice.tsv.
"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
OUT = os.path.join(ROOT, "workbook", "chart", "tests", "data", "chart_edit_saves_libreoffice.tsv")
sys.path.insert(0, os.path.join(ROOT, "workbook", "fileio", "tools"))
from make_xls_chart_peer_table import lo_chart_rows, plain_lo  # noqa: E402




def chart_lines(chart):
    diagram = chart.getDiagram()
    lines = [("type", diagram.getDiagramType().split(".")[-1])]
    try:
        lines.append(("3d", "1" if diagram.getPropertyValue("Dim3D") else "0"))
    except Exception:
        lines.append(("3d", "0"))
    title = chart.getTitle().String if chart.HasMainTitle else ""
    lines.append(("title", title.replace("\r\n", "\n").replace("\r", "\n").replace("\n", " / ")))
    series = []
    for system in chart.getFirstDiagram().getCoordinateSystems():
        for kind in system.getChartTypes():
            series.extend(kind.getDataSeries())
    lines.append(("series", str(len(series))))
    for i, s in enumerate(series):
        values = ""
        for seq in s.getDataSequences():
            v = seq.getValues()
            if v is not None and v.Role == "values-y":
                values = v.getSourceRangeRepresentation()
        lines.append(("s%d.values" % i, plain_lo(values)))
    return lines


def main():
    folder = os.path.join(sys.argv[1], "chart-edit-saves")
    rows = lo_chart_rows(folder, ".xlsx", chart_lines)
    with open(OUT, "w") as out:
        out.write("# case\tsheet\tchart\tfield\tvalue (make_chart_edit_lo_table.py: LibreOffice through python3-uno)\n")
        for row in rows:
            out.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
