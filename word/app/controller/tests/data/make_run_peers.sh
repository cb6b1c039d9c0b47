#!/bin/sh
# The peer readings of the controller's end-to-end tests: runs the scripted-run tests once with their
# saved documents kept (a .doc and a .docx) and the blank-document test with its two files kept, then
# reads the .doc with antiword and LibreOffice, the .docx with python-docx and LibreOffice, and opens the
# blank documents in LibreOffice. Takes the build folder; commit the .txt files it writes beside itself.
set -eu
build=${1:?usage: make_run_peers.sh <build folder>}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
office() {
    soffice -env:UserInstallation="file://$scratch/profile" --headless --convert-to txt:Text \
        --outdir "$scratch/txt" "$1" >/dev/null 2>&1
}
# The tests fail at their peer checks until the readings exist; the documents are kept before that.
TESSARY_CONTROLLER_RUN_OUT="$scratch/run.doc" TESSARY_CONTROLLER_RUN_DOCX_OUT="$scratch/run.docx" \
TESSARY_CONTROLLER_BLANK_OUT="$scratch" "$build/tests/WordModelTests" \
    --gtest_filter='DWordDocControllerRun.Scripted*:DWordDocControllerText.BlankDocuments*' >/dev/null 2>&1 || true
test -s "$scratch/run.doc" && test -s "$scratch/run.docx"
test -s "$scratch/blank.doc" && test -s "$scratch/blank.docx"

antiword "$scratch/run.doc" >"$here/run_antiword.txt"
office "$scratch/run.doc"
cp "$scratch/txt/run.txt" "$here/run_libreoffice.txt"
/usr/bin/python3 - "$scratch/run.docx" >"$here/run_docx_python.txt" <<'PY'
import sys
import docx
document = docx.Document(sys.argv[1])
for paragraph in document.paragraphs:
    print(paragraph.text)
for table in document.tables:
    for row in table.rows:
        print("\t".join(cell.text for cell in row.cells))
PY
office "$scratch/run.docx"
cp "$scratch/txt/run.txt" "$here/run_docx_libreoffice.txt"

: >"$here/blank_libreoffice.txt"
for name in blank.doc blank.docx; do
    rm -f "$scratch/txt/blank.txt"
    office "$scratch/$name"
    if test -f "$scratch/txt/blank.txt"; then
        echo "$name opened" >>"$here/blank_libreoffice.txt"
    else
        echo "$name refused" >>"$here/blank_libreoffice.txt"
    fi
done
