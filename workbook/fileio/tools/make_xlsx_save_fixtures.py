#!/usr/bin/python3
"""Makes the small hand-made .xlsx packages the workbook writer's tests save
(workbook/fileio/tests/data/xlsx_save/), one for each writing rule, with python's zipfile.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_save_fixtures.py [NAME ...]
(given names, only those packages are written again).
"""
import os
import sys
import zipfile

OUT = os.path.join("workbook", "fileio", "tests", "data", "xlsx_save")
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

FILLS_PLAIN = ('<fills count="2"><fill><patternFill patternType="none"/></fill>'
               '<fill><patternFill patternType="gray125"/></fill></fills>')
FILLS_GRADIENT = ('<fills count="3"><fill><patternFill patternType="none"/></fill>'
                  '<fill><patternFill patternType="gray125"/></fill>'
                  '<fill><gradientFill degree="90"><stop position="0"><color rgb="FFFF0000"/></stop>'
                  '<stop position="1"><color rgb="FF0000FF"/></stop></gradientFill></fill></fills>')


def styles(fills=FILLS_PLAIN, xfs='<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'):
    count = xfs.count("<xf ")
    return (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            f'{fills}<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" '
            f'fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="{count}">{xfs}</cellXfs></styleSheet>')


def sheet_xml(rows, before='<sheetViews><sheetView workbookViewId="0"/></sheetViews>', after=""):
    return DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}">{before}<sheetData>{rows}</sheetData>{after}</worksheet>'


ONLY = set(sys.argv[1:])


def write(name, sheets, strings=None, style=None, names="", targets="relative", prefix_on_sheets=False,
          xml_default="application/xml", workbook_override=True, other_parts=(), workbook="xl/workbook.xml"):
    """sheets: (name, state, xml), xml None for a sheet entry without a part (an empty r:id, as old
    module sheets are written); targets: how the workbook's relationships name the parts;
    prefix_on_sheets: the relationships prefix is declared on each sheet entry, not on the root;
    xml_default: the content type the Default for .xml gives; workbook_override: whether the
    workbook part has an Override of its own; other_parts: (name, xml) parts no Override names;
    workbook: the workbook part's name (its folder holds the other parts)."""
    if ONLY and name not in ONLY:
        return
    overrides = [("/xl/styles.xml", CT + "styles+xml")]
    if workbook_override:
        overrides.insert(0, ("/" + workbook, CT + "sheet.main+xml"))
    rels, entries = [], list(other_parts)
    for i, (sheet_name, state, xml) in enumerate(sheets):
        extra = f' state="{state}"' if state else ""
        sheet_name = sheet_name.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        sheets[i] = (sheet_name, extra, "" if xml is None else f"rId{i + 1}")
        if xml is None:
            continue
        part = f"worksheets/sheet{i + 1}.xml"
        overrides.append((f"/xl/{part}", CT + "worksheet+xml"))
        target = "/xl/" + part if targets == "absolute" else part
        rels.append((f"rId{i + 1}", "worksheet", target))
        entries.append((f"xl/{part}", xml))
    rels.append((f"rId{len(sheets) + 1}", "styles", "/xl/styles.xml" if targets == "absolute" else "styles.xml"))
    if strings is not None:
        overrides.append(("/xl/sharedStrings.xml", CT + "sharedStrings+xml"))
        rels.append((f"rId{len(sheets) + 2}", "sharedStrings", "sharedStrings.xml"))
        items = "".join(f"<si><t>{s}</t></si>" for s in strings)
        entries.append(("xl/sharedStrings.xml", DECL + f'<sst xmlns="{MAIN}" count="{len(strings)}" '
                        f'uniqueCount="{len(strings)}">{items}</sst>'))
    own = f' xmlns:r="{REL}"' if prefix_on_sheets else ""
    body = "".join(f'<sheet{own} name="{n}" sheetId="{i + 1}"{extra} r:id="{rel}"/>'
                   for i, (n, extra, rel) in enumerate(sheets))
    root = "" if prefix_on_sheets else f' xmlns:r="{REL}"'
    book = (DECL + f'<workbook xmlns="{MAIN}"{root}><bookViews><workbookView/></bookViews>'
            f'<sheets>{body}</sheets>{names}<calcPr calcId="0"/></workbook>')
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             f'<Default Extension="xml" ContentType="{xml_default}"/>' +
             "".join(f'<Override PartName="{p}" ContentType="{t}"/>' for p, t in overrides) + "</Types>")
    wb_rels = DECL + f'<Relationships xmlns="{PKG_REL}">' + "".join(
        f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>' for i, t, target in rels) + "</Relationships>"
    root_rels = (DECL + f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
                 f'Target="{workbook}"/></Relationships>')
    with zipfile.ZipFile(os.path.join(OUT, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", DECL + types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr(workbook, book)
        folder, file = workbook.rsplit("/", 1)
        z.writestr(f"{folder}/_rels/{file}.rels", wb_rels)
        z.writestr("xl/styles.xml", style or styles())
        for part, xml in entries:
            z.writestr(part, xml)


def main():
    os.makedirs(OUT, exist_ok=True)
    one = '<row r="1"><c r="A1"><v>7</v></c></row>'
    write("very_hidden.xlsx", [("Shown", "", sheet_xml(one)),
                               ("Secret", "veryHidden", sheet_xml('<row r="1"><c r="A1"><v>42</v></c></row>')),
                               ("Hidden", "hidden", sheet_xml(one))])
    write("absolute_targets.xlsx", [("Sheet1", "", sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'))],
          strings=["from the root"], targets="absolute")
    # Two texts of equal djb2 hash.
    write("equal_hash_strings.xlsx", [("Sheet1", "", sheet_xml(
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'))], strings=["aaB", "aba"])
    write("gradient_fill.xlsx", [("Sheet1", "", sheet_xml('<row r="1"><c r="A1" s="1"><v>1</v></c></row>'))],
          style=styles(FILLS_GRADIENT, '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
                       '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>'))
    write("no_sheet_views.xlsx", [("Sheet1", "", sheet_xml(one, before='<sheetFormatPr defaultRowHeight="15"/>'))])
    write("protection_hash.xlsx", [("Sheet1", "", sheet_xml(one, after=(
        '<sheetProtection password="CF1A" sheet="1" objects="1" scenarios="1" formatColumns="0"/>')))])
    write("no_defined_names.xlsx", [("Sheet1", "", sheet_xml(one)), ("Sheet2", "", sheet_xml(one))])
    write("comment_in_sheet.xlsx", [("Sheet1", "", sheet_xml(
        '<!-- a row follows --><row r="1"><c r="A1"><v>7</v></c></row>',
        before='<!-- views --><sheetViews><sheetView workbookViewId="0"/></sheetViews>'))])
    write("escaped_name.xlsx", [("R&D <1>", "", sheet_xml(one))])
    # As openpyxl writes it: the relationships prefix declared on each sheet entry only.
    write("prefix_on_sheets.xlsx", [("First", "", sheet_xml(one)), ("Second", "hidden", sheet_xml(one))],
          prefix_on_sheets=True)
    # Grouped rows: outline levels, a collapsed group's hidden rows, and a row with a style of its own.
    write("row_outline.xlsx", [("Sheet1", "", sheet_xml(
        '<row r="1"><c r="A1"><v>1</v></c></row>'
        '<row r="2" hidden="1" outlineLevel="1"><c r="A2"><v>2</v></c></row>'
        '<row r="3" hidden="1" outlineLevel="2"><c r="A3"><v>3</v></c></row>'
        '<row r="4" collapsed="1"><c r="A4"><v>4</v></c></row>'
        '<row r="5" s="1" customFormat="1"/>'
        '<row r="6" s="1" customFormat="true" outlineLevel="7"><c r="A6"><v>6</v></c></row>',
        before='<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
               '<sheetFormatPr defaultRowHeight="15" outlineLevelRow="7"/>'))],
          style=styles(FILLS_PLAIN, '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
                       '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'))
    # Grouped columns: outline levels, a collapsed mark and the hidden columns of a closed group.
    write("column_outline.xlsx", [("Sheet1", "", sheet_xml(
        '<row r="1"><c r="A1"><v>1</v></c><c r="E1"><v>5</v></c></row>',
        before='<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
               '<sheetFormatPr defaultRowHeight="15" outlineLevelCol="2"/>'
               '<cols><col min="1" max="1" width="12" customWidth="1"/>'
               '<col min="2" max="3" width="9" hidden="1" customWidth="1" outlineLevel="1"/>'
               '<col min="4" max="4" width="9" hidden="true" customWidth="1" outlineLevel="2"/>'
               '<col min="5" max="5" width="9" customWidth="1" collapsed="true"/></cols>'))])
    # The workbook part (not at the usual name) typed only by the Default for .xml; a custom XML
    # item that no Override names (and so takes that type too) comes first in the archive's name order.
    write("default_typed_workbook.xlsx", [("Sheet1", "", sheet_xml(one))], xml_default=CT + "sheet.main+xml",
          workbook_override=False, other_parts=[("customXml/item1.xml", DECL + "<data/>")], workbook="xl/book.xml")
    # The same at the usual place, xl/workbook.xml, with nothing else the Default types.
    write("default_typed_main.xlsx", [("Sheet1", "", sheet_xml(one))], xml_default=CT + "sheet.main+xml",
          workbook_override=False)
    # An old module sheet listed in the workbook with an empty r:id and no part, between two worksheets.
    write("module_sheet.xlsx", [("Data", "", sheet_xml(one)), ("Module", "hidden", None),
                                ("Last", "", sheet_xml('<row r="1"><c r="C1"><v>3</v></c></row>'))])
    # Shared-string cells with an empty v (<v/> and <v></v>), with a style and without, beside one
    # that names a string, and a formula whose text result is such a cell.
    write("empty_shared_string.xlsx", [("Sheet1", "", sheet_xml(
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v/></c><c r="C1" t="s" s="0"><v></v></c>'
        '<c r="D1" t="s"><f>MID(A1,9,1)</f><v/></c></row>'))], strings=["kept"])


if __name__ == "__main__":
    main()
