#!/usr/bin/python3
"""Prints the text the peers read from each file named: antiword for a .doc, python-docx for a package
(the paragraphs, then the cells of every table, in document order). One block per file:

    == <path>
    <text>

or "!! <reason>" in place of the text when the peer cannot read the file. A package whose main part is
typed as a template or as macro-enabled is read as a document (python-docx takes only that type).
"""
import io
import subprocess
import sys
import zipfile

DOCUMENT = b"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
OTHER_TYPES = (b"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
               b"application/vnd.ms-word.document.macroEnabled.main+xml",
               b"application/vnd.ms-word.template.macroEnabledTemplate.main+xml")


def as_document(path):
    with zipfile.ZipFile(path) as source:
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as target:
            for info in source.infolist():
                data = source.read(info.filename)
                if info.filename == "[Content_Types].xml":
                    for other in OTHER_TYPES:
                        data = data.replace(other, DOCUMENT)
                target.writestr(info, data)
    out.seek(0)
    return out


def package_text(path):
    import docx
    from docx.table import _Cell
    document = docx.Document(as_document(path))
    lines = [p.text for p in document.paragraphs]

    # Each cell once, as the row holds it (python-docx's row.cells lays out the whole grid for every row).
    def cells(table):
        for tr in table._tbl.tr_lst:
            for tc in tr.tc_lst:
                cell = _Cell(tc, table)
                lines.extend(p.text for p in cell.paragraphs)
                for inner in cell.tables:
                    cells(inner)

    for table in document.tables:
        cells(table)
    return "\n".join(lines)


def doc_text(path):
    run = subprocess.run(["antiword", "-m", "UTF-8.txt", path], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.decode("utf-8", "replace").strip().splitlines()[0])
    return run.stdout.decode("utf-8", "replace")


for path in sys.argv[1:]:
    print("== " + path)
    try:
        print(doc_text(path) if path.lower().endswith(".doc") else package_text(path))
    except Exception as error:  # a peer's refusal is what the test looks at
        print("!! %s" % (str(error).splitlines()[0] if str(error) else type(error).__name__))
