#!/usr/bin/python3
# Writes numbers x format codes into two workbooks (1900 and 1904 date systems),
# has Gnumeric's ssconvert render every cell as displayed, and writes the table
# number_format_gnumeric.tsv that NumberFormatTableTest checks our formatting
# against. Run it again after changing the cases or the known differences:
#     /usr/bin/python3 make_number_format_table.py
# (needs gnumeric's ssconvert; the test suite itself only reads the table).
import os
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, 'data', 'number_format_gnumeric.tsv')

NUMBERS = [0, 1, -1, 0.5, 1234.567, -1234.567, 0.001234, 12345678.9]
DATES = [0.75, 1.5, 39448, 39448.6543, 60, 61, 45000.999, 2958465.5]

# The built-in codes of the format table (14 and 22 as without a locale).
BUILTIN_NUMBER = [
    'General', '0', '0.00', '#,##0', '#,##0.00',
    '"$"#,##0_);("$"#,##0)', '"$"#,##0_);[Red]("$"#,##0)',
    '"$"#,##0.00_);("$"#,##0.00)', '"$"#,##0.00_);[Red]("$"#,##0.00)',
    '0%', '0.00%', '0.00E+00', '# ?/?', '# ??/??',
    '#,##0_);(#,##0)', '#,##0_);[Red](#,##0)', '#,##0.00_);(#,##0.00)', '#,##0.00_);[Red](#,##0.00)',
    '_("$"* #,##0_);_("$"* (#,##0);_("$"* "-"_);_(@_)',
    '_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_)',
    '_("$"* #,##0.00_);_("$"* (#,##0.00);_("$"* "-"??_);_(@_)',
    '_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_)',
    '##0.0E+0', '@',
]
BUILTIN_DATE = [
    'M/D/YYYY', 'D-MMM-YY', 'D-MMM', 'MMM-YY', 'h:mm AM/PM', 'h:mm:ss AM/PM', 'h:mm', 'h:mm:ss',
    'M/D/YYYY h:mm', 'mm:ss', '[h]:mm:ss', 'mm:ss.0',
]
CUSTOM_NUMBER = [
    # sections and colours
    '0.00;[Red]-0.00', '0;(0)', '#,##0;-#,##0;"zero"', '0.0;-0.0;"nil";"text "@', '[Blue]0;[Red]-0',
    '[Green]#,##0.00', '[Magenta]0%', '0.00_);(0.00)', '0;-0;0;"<"@">"', '"text"@',
    # conditions
    '[<100]0;[>=100]#,##0', '[>=1000]#,##0,"K";0',
    # fractions
    '# ???/???', '?/?', '# ?/4', '# ?/8', '# ??/16', '0 ?/?',
    # scientific
    '0.000E+00', '0E+0', '0.0e+00', '#.##E+00',
    # digits, grouping, scaling, literals, currencies
    '0.0#', '#.##', '000', '#,##0.000', '0.0,', '#,##0,,', '\\$#,##0.00', '"USD "0.00', '0.0 "kg"',
    '#,##0.00 [$\u20ac-407]', '[$$-409]#,##0.00', '0.00\\%', '??0.0??',
    '0,', '#,,', '0.#,', '#,##0,"K"', '0,000000000', '$000,000,000', '?,???????', '|?.?|', '0.0?', '|#.##|!',
    # digit templates
    '(###) ###-####', '000-00-0000', '00000-0000',
]
CUSTOM_DATE = [
    'yyyy-mm-dd', 'd-mmm-yy', 'dddd, mmmm d, yyyy', 'ddd d mmm', 'mmmmm', 'yy', 'm/d/yy h:mm AM/PM',
    'hh:mm:ss AM/PM', '[mm]:ss', 'h:mm:ss.00', 'A/P h', 'yyyy-mm-dd hh:mm:ss', '[h]:mm',
    'hh.mm', 'hh.mm.ss', 'yyyy.mm',
]

# Where this engine differs from Gnumeric on purpose: rules over (date system,
# value, code) with the reason. A row that a rule covers and where the two texts
# differ records our text (from the test's dump, see main) with the reason; any
# other row expects Gnumeric's text.
def has_date(code):
    bare = ''.join(code.split('"')[::2])
    return any(ch in bare for ch in 'dDyYhHsS') or ('m' in bare.lower() and 'E+' not in bare)


RULES = [
    (lambda s, v, c: '*' in c, "'*' repeats nothing"),
    (lambda s, v, c: c == '?,???????',
     "a separator among the '?' spaces is a space, as LibreOffice shows it; a zero shows no digit"),
    (lambda s, v, c: c == '#,,', "'#' shows no digit for a zero integer part"),
    (lambda s, v, c: v < 0 and c in ('0,', '#,,', '0.#,', '0.0,', '#,##0,,', '#,##0,"K"'),
     'a negative number that scales to zero keeps its sign'),
    (lambda s, v, c: '/' in c and not has_date(c),
     'fractions: no digit for a zero whole part, blanks for a zero numerator, aligned in their placeholders'),
    (lambda s, v, c: 'E+' in c or 'e+' in c,
     "exponents keep two digits, no engineering steps, '#' after the point is a digit "
     '(Gnumeric shows nothing for a lowercase e)'),
    (lambda s, v, c: c in ('(###) ###-####', '000-00-0000', '00000-0000'),
     "digit templates take the number truncated; a zero number fills no '#'"),
    (lambda s, v, c: s == 0 and (v < 1 or v == 60) and has_date(c),
     'serial 0 is 0 January 1900 and serial 60 is 29 February 1900 in the 1900 system'),
    (lambda s, v, c: s == 1 and v >= 2957003 and has_date(c), 'past 31 December 9999 is out of range: # fill'),
]


def rule_for(system, value, code):
    for test, why in RULES:
        if test(system, value, code):
            return why
    return None


def cases():
    out = []
    for system in (0, 1):
        for codes, values in ((BUILTIN_NUMBER, NUMBERS), (CUSTOM_NUMBER, NUMBERS), (BUILTIN_DATE, DATES),
                              (CUSTOM_DATE, DATES)):
            for code in codes:
                for v in values:
                    if system == 1 and values is NUMBERS:
                        continue  # the date system only matters to dates
                    out.append((system, float(v), code))
    return out


def xlsx(path, rows, date1904):
    codes = sorted(set(c for _, _, c in rows))
    ids = {c: 164 + i for i, c in enumerate(codes)}
    xf = {c: i + 1 for i, c in enumerate(codes)}
    styles = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
              '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">',
              '<numFmts count="%d">' % len(codes)]
    styles += ['<numFmt numFmtId="%d" formatCode="%s"/>' % (ids[c], escape(c, {'"': '&quot;'})) for c in codes]
    styles += ['</numFmts><fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>',
               '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>',
               '<borders count="1"><border/></borders>',
               '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>',
               '<cellXfs count="%d"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' % (len(codes) + 1)]
    styles += ['<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % ids[c]
               for c in codes]
    styles += ['</cellXfs></styleSheet>']
    sheet = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">',
             '<cols><col min="1" max="1" width="16" customWidth="1"/></cols><sheetData>']
    for i, (_, v, c) in enumerate(rows):
        sheet.append('<row r="%d"><c r="A%d" s="%d"><v>%r</v></c></row>' % (i + 1, i + 1, xf[c], v))
    sheet.append('</sheetData></worksheet>')
    ns = 'http://schemas.openxmlformats.org/'
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('[Content_Types].xml',
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="%spackage/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument'
                   '.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument'
                   '.spreadsheetml.styles+xml"/></Types>' % ns)
        z.writestr('_rels/.rels',
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%spackage/2006/relationships">'
                   '<Relationship Id="rId1" Type="%sofficeDocument/2006/relationships/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (ns, ns))
        z.writestr('xl/workbook.xml',
                   '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%sspreadsheetml/2006/main" '
                   'xmlns:r="%sofficeDocument/2006/relationships"><workbookPr date1904="%d"/><sheets>'
                   '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, ns, date1904))
        z.writestr('xl/_rels/workbook.xml.rels',
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%spackage/2006/relationships">'
                   '<Relationship Id="rId1" Type="%sofficeDocument/2006/relationships/worksheet" '
                   'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" '
                   'Type="%sofficeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>'
                   % (ns, ns, ns))
        z.writestr('xl/styles.xml', ''.join(styles))
        z.writestr('xl/worksheets/sheet1.xml', ''.join(sheet))


def render(rows, date1904, folder):
    book = os.path.join(folder, 'book%d.xlsx' % date1904)
    text = os.path.join(folder, 'book%d.txt' % date1904)
    xlsx(book, rows, date1904)
    env = dict(os.environ, LC_ALL='C.UTF-8', LANG='C.UTF-8')
    subprocess.run(['ssconvert', '-O', 'separator=| quoting-mode=never format=preserve eol=unix', book, text],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lines = open(text, encoding='utf-8').read().split('\n')
    if len(lines) < len(rows):
        sys.exit('ssconvert gave %d lines for %d cells' % (len(lines), len(rows)))
    # Gnumeric writes negative General numbers with U+2212; the engine, like the files, with '-'.
    return [l.replace('\u2212', '-') for l in lines[:len(rows)]]


def main():
    # --ours FILE: our texts, as the test writes them with NUMBER_FORMAT_TABLE_DUMP=FILE.
    ours = {}
    if len(sys.argv) == 3 and sys.argv[1] == '--ours':
        for line in open(sys.argv[2], encoding='utf-8').read().split('\n'):
            f = line.split('\t')
            if len(f) == 4:
                ours[(int(f[0]), float(f[1]), f[2])] = f[3]
    rows = cases()
    with tempfile.TemporaryDirectory() as folder:
        rendered = {}
        for system in (0, 1):
            part = [r for r in rows if r[0] == system]
            for r, t in zip(part, render(part, system, folder)):
                rendered[r] = t
    out = ['# date system\tvalue\tformat code\tGnumeric\tthis engine\twhy they differ (empty: they agree)']
    marked = unexplained = 0
    for r in rows:
        system, v, code = r
        gnumeric = rendered[r]
        expected, why = gnumeric, ''
        mine = ours.get(r)
        if mine is not None and mine != gnumeric:
            why = rule_for(system, v, code)
            if why:
                expected = mine
                marked += 1
            else:
                why = ''
                unexplained += 1
        out.append('\t'.join([str(system), repr(v), code, gnumeric, expected, why]))
    os.makedirs(os.path.dirname(TABLE), exist_ok=True)
    with open(TABLE, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')
    print('%d cases, %d known differences, %d unexplained' % (len(rows), marked, unexplained))


if __name__ == '__main__':
    main()
