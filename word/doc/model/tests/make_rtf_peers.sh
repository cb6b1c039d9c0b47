#!/bin/sh
# Makes the RTF that LibreOffice writes for a few corpus documents, LibreOffice's plain-text reading of
# the same documents and its reading of that RTF's formats, for the paste tests (run once; the results
# are committed beside this script).
# Usage: make_rtf_peers.sh <corpus folder, or - to keep the LibreOffice RTF> [<build folder with
# WordDocModelTests>]
set -e
corpus="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/data/rtf-peers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for name in simple.doc Bug47286.doc hyperlink.doc Bug33519.doc; do
    [ "$corpus" = "-" ] && break
    cp "$corpus/ole2/doc/$name" "$work/"
    HOME="$work" soffice --headless --convert-to rtf --outdir "$work" "$work/$name" >/dev/null 2>&1
    HOME="$work" soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$work" "$work/$name" >/dev/null 2>&1
    base="${name%.doc}"
    cp "$work/$base.rtf" "$out/$base.lo.rtf"
    cp "$work/$base.txt" "$out/$base.lo.txt"
done

# LibreOffice's own reading of the RTF it wrote: its HTML of each committed .lo.rtf reduced to paragraphs
# and runs (lo_html_runs.py), for the formats a paste of that RTF must give.
lo_names="simple Bug47286 hyperlink Bug33519"
lo_files=""
for name in $lo_names; do
    cp "$out/$name.lo.rtf" "$work/$name.lo.rtf"
    lo_files="$lo_files $work/$name.lo.rtf"
done
HOME="$work" soffice --headless --convert-to html --outdir "$work/lo-html" $lo_files >/dev/null 2>&1
for name in $lo_names; do
    /usr/bin/python3 "$here/lo_html_runs.py" "$work/lo-html/$name.lo.html" >"$out/$name.lo.lo-runs.txt"
done

# LibreOffice's reading of the RTF that copying writes: the test program writes the files when given a
# build folder. LibreOffice's text of each; its HTML reduced to paragraphs and runs (lo_html_runs.py);
# the line spacing it reads in "formatted", from its Word XML of that file (lo_docx_spacing.py).
if [ -n "$2" ]; then
    names="simple Bug33519 Bug47286 hyperlink simple-table written formatted"
    TESSARY_RTF_PEER_OUT="$work" "$2/tests/WordDocModelTests" \
        --gtest_filter=DWordModelClipboardTest.OwnRtfReadsBackInLibreOffice >/dev/null
    files=""
    for name in $names; do
        files="$files $work/$name.ours.rtf"
    done
    # One LibreOffice run per output kind: starting it costs more than converting a small file.
    HOME="$work" soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$work/txt" $files \
        >/dev/null 2>&1
    HOME="$work" soffice --headless --convert-to html --outdir "$work/html" $files >/dev/null 2>&1
    HOME="$work" soffice --headless --convert-to docx --outdir "$work/docx" "$work/formatted.ours.rtf" \
        >/dev/null 2>&1
    for name in $names; do
        cp "$work/$name.ours.rtf" "$out/$name.ours.rtf"
        cp "$work/txt/$name.ours.txt" "$out/$name.ours.lo.txt"
        /usr/bin/python3 "$here/lo_html_runs.py" "$work/html/$name.ours.html" >"$out/$name.ours.lo-runs.txt"
    done
    /usr/bin/python3 "$here/lo_docx_spacing.py" "$work/docx/formatted.ours.docx" \
        >"$out/formatted.ours.lo-spacing.txt"
    # unrtf (Debian's package): its text mode, which writes every character above 127 as "?", and the
    # text of its HTML mode, which keeps them.
    if command -v unrtf >/dev/null 2>&1; then
        for name in $names; do
            unrtf --text "$work/$name.ours.rtf" >"$out/$name.ours.unrtf.txt" 2>/dev/null
            unrtf --html "$work/$name.ours.rtf" >"$work/$name.unrtf.html" 2>/dev/null
            /usr/bin/python3 "$here/unrtf_html_text.py" "$work/$name.unrtf.html" >"$out/$name.ours.unrtf-html.txt"
        done
    fi
fi
