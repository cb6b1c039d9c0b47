#!/usr/bin/python3
"""Makes the packages that show how the workbook reader treats document type declarations in the
XML parts of a package (workbook/fileio/tests/data/xlsx_doctype/) and the table of their expected
results (workbook/fileio/tests/data/xlsx_doctype_cases.tsv).

A declaration before the root element of any XML part, whether the reader parses that part or
not, refuses the whole package; comments, processing instructions and "<!DOCTYPE" as text inside
the document do not. Hand-made with python's zipfile on the shapes of make_xlsx_fixtures.py.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_doctype_fixtures.py
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xlsx_fixtures import CT, DECL, MAIN, STYLES, content_types, relationships, workbook, worksheet  # noqa: E402

OUT = os.path.join("workbook", "fileio", "tests", "data", "xlsx_doctype")
TABLE = os.path.join("workbook", "fileio", "tests", "data", "xlsx_doctype_cases.tsv")
REFUSED = "0x07371702"
OPENS = "0x00000000"
# Nothing listens there; a reader that fetched it would hang or fail, never find it.
FAR = "http://127.0.0.1:9/evil.dtd"

SHEET = worksheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
SST = DECL + f'<sst xmlns="{MAIN}" uniqueCount="1"><si><t>plain</t></si></sst>'
XMLMAPS = DECL + '<MapInfo xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" SelectionNamespaces=""/>'


def book(path, replace=None, extra=None):
    """A one-sheet package with a shared-string table; replace swaps parts' text, extra adds parts
    the reader does not parse (a map part and a custom XML item)."""
    overrides = [("/xl/workbook.xml", CT + "sheet.main+xml"), ("/xl/styles.xml", CT + "styles+xml"),
                 ("/xl/worksheets/sheet1.xml", CT + "worksheet+xml"),
                 ("/xl/sharedStrings.xml", CT + "sharedStrings+xml")]
    files = {
        "_rels/.rels": relationships([("rId1", "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": workbook([("Sheet1", "")]),
        "xl/styles.xml": STYLES,
        "xl/_rels/workbook.xml.rels": relationships([("rId1", "worksheet", "worksheets/sheet1.xml"),
                                                     ("rIdS", "styles", "styles.xml"),
                                                     ("rIdT", "sharedStrings", "sharedStrings.xml")]),
        "xl/worksheets/sheet1.xml": SHEET,
        "xl/sharedStrings.xml": SST,
    }
    for name, text in (extra or {}).items():
        files[name] = text
        if name.endswith("xmlMaps.xml"):
            overrides.append(("/" + name, CT + "xmlMaps+xml"))
    files["[Content_Types].xml"] = content_types(overrides)
    files.update(replace or {})
    with zipfile.ZipFile(os.path.join(OUT, path), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text.encode("utf-8") if isinstance(text, str) else text)


def shared(text, head=""):
    return DECL + head + f'<sst xmlns="{MAIN}" uniqueCount="1"><si><t>{text}</t></si></sst>'


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []

    def case(name, code, a1, why, **parts):
        book(name, **parts)
        rows.append((name, code, a1, why))

    bomb = ('<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
            '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>')
    case("internal_subset_read_part.xlsx", REFUSED, "-",
         "nested entities declared in the shared strings (a part the reader parses)",
         replace={"xl/sharedStrings.xml": shared("&c;", bomb)})
    case("external_entity_unread_part.xlsx", REFUSED, "-",
         "an external entity in the XML map part, which the reader never parses",
         extra={"xl/xmlMaps.xml": DECL + f'<!DOCTYPE MapInfo [<!ENTITY x SYSTEM "{FAR}">]>' + XMLMAPS[len(DECL):]})
    case("external_id_only.xlsx", REFUSED, "-",
         "a declaration with an external identifier and no internal subset, in the worksheet",
         replace={"xl/worksheets/sheet1.xml": DECL + f'<!DOCTYPE worksheet SYSTEM "{FAR}">' + SHEET[len(DECL):]})
    case("content_types_declared.xlsx", REFUSED, "-",
         "the content types, the first part read, declare a type without the XML declaration",
         replace={"[Content_Types].xml": '<!DOCTYPE Types>' + content_types(
             [("/xl/workbook.xml", CT + "sheet.main+xml"), ("/xl/styles.xml", CT + "styles+xml"),
              ("/xl/worksheets/sheet1.xml", CT + "worksheet+xml"),
              ("/xl/sharedStrings.xml", CT + "sharedStrings+xml")])[len(DECL):]})
    case("after_comment_and_pi.xlsx", REFUSED, "-",
         "a comment and a processing instruction first, then the declaration, in the relationships",
         replace={"_rels/.rels": DECL + "<!-- made by hand -->\n<?keep this?>\n<!DOCTYPE Relationships>"
                  + relationships([("rId1", "officeDocument", "xl/workbook.xml")])[len(DECL):]})
    utf16 = ('<?xml version="1.0" encoding="UTF-16"?><!DOCTYPE item [<!ENTITY x SYSTEM "' + FAR + '">]>'
             '<item>&x;</item>').encode("utf-16")
    case("utf16_unread_part.xlsx", REFUSED, "-",
         "a custom XML item in UTF-16 (with its byte order mark) that declares an external entity",
         extra={"customXml/item1.xml": utf16})
    case("comment_before_root.xlsx", OPENS, "plain",
         "a byte order mark, comments (one holding the text <!DOCTYPE) and instructions before the roots",
         replace={"xl/workbook.xml": "\ufeff" + DECL + "<!-- <!DOCTYPE workbook> is only text here -->\n"
                  + workbook([("Sheet1", "")])[len(DECL):],
                  "xl/sharedStrings.xml": shared("plain", "<?producer by hand?><!----><!-- a -- b - -->")})
    case("doctype_as_cell_text.xlsx", OPENS, "<!DOCTYPE x [<!ENTITY y 'z'>]>",
         "the text <!DOCTYPE in a shared string, escaped, and in a CDATA section of an unread part",
         replace={"xl/sharedStrings.xml": shared("&lt;!DOCTYPE x [&lt;!ENTITY y 'z'&gt;]&gt;")},
         extra={"customXml/item1.xml": DECL + "<item><![CDATA[<!DOCTYPE item>]]></item>"})
    utf16_clean = '<?xml version="1.0" encoding="UTF-16"?><!-- note --><item>kept</item>'.encode("utf-16")
    case("utf16_clean_unread_part.xlsx", OPENS, "plain",
         "a custom XML item in UTF-16 without a declaration",
         extra={"customXml/item1.xml": utf16_clean})

    with open(TABLE, "w", encoding="utf-8") as table:
        table.write("# fixture\texpected DocumentOpen code\tfirst sheet's A1 text (- when refused)\twhat it shows\n")
        for row in rows:
            table.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
