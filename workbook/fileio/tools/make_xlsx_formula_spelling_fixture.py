#!/usr/bin/python3
"""Makes workbook/fileio/tests/data/xlsx_save/formula_spelling.xlsx with python's zipfile: formulas
spelled otherwise than the engine prints them (spaces after commas and around operators, line
breaks and a tab between tokens, redundant parentheses, a leading space, a lower-case function name
and a one-cell range, a sheet name quoted without need), in plain cells, the first cell of a shared
group and an array formula (on the other sheet), beside one spelled as the engine prints it; each
with the result the engine computes stored, so that only the spelling can differ after a save.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_formula_spelling_fixture.py
"""
from make_xlsx_save_fixtures import sheet_xml, write


def formula(ref, text, value, attributes="", kind=""):
    t = f' t="{kind}"' if kind else ""
    return f'<c r="{ref}"{t}><f{attributes}>{text}</f><v>{value}</v></c>'


def main():
    rows = [
        '<row r="1"><c r="A1"><v>2</v></c>' + formula("B1", "SUM( A1, A2 )", 5) +
        formula("C1", "A1 * 10", 20, ' t="shared" ref="C1:C3" si="0"') + "</row>",
        '<row r="2"><c r="A2"><v>3</v></c>' + formula("B2", "SUM(\nA1,A2\n)", 5) +
        '<c r="C2"><f t="shared" si="0"/><v>30</v></c></row>',
        '<row r="3"><c r="A3"><v>4</v></c>' + formula("B3", "(A1+(A2*3))", 11) +
        '<c r="C3"><f t="shared" si="0"/><v>40</v></c></row>',
        '<row r="4">' + formula("B4", "A1 + A2 * A3", 14) + "</row>",
        '<row r="5">' + formula("B5", '"a  b" &amp; "c"', "a  bc", kind="str") + "</row>",
        '<row r="6">' + formula("B6", "sum(A1:A1)", 2) + "</row>",
        '<row r="7">' + formula("B7", " A1*2", 4) + "</row>",
        '<row r="8">' + formula("B8", 'IF(A1&gt;1,\r\n"big",\r\n"small")', "big", kind="str") + "</row>",
        '<row r="9">' + formula("B9", "A1+A2", 5) + "</row>",
        '<row r="10">' + formula("B10", "Sheet2!A1 * 2", 14) + "</row>",
        '<row r="11">' + formula("B11", "'Sheet2'!A1+1", 8) + "</row>",
        '<row r="12">' + formula("B12", "A1*\t2", 4) + "</row>",
    ]
    # The array formula stands on the other sheet: rows inserted above an array formula are refused.
    other = ('<row r="1"><c r="A1"><v>7</v></c>' + formula("B1", "SUM( A1:A2 * 2 )", 16, ' t="array" ref="B1"') +
             '</row><row r="2"><c r="A2"><v>1</v></c></row>')
    write("formula_spelling.xlsx", [("Sheet1", "", sheet_xml("".join(rows))), ("Sheet2", "", sheet_xml(other))])


if __name__ == "__main__":
    main()
