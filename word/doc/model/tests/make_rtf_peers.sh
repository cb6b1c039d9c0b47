#!/bin/sh
# Makes the RTF that LibreOffice writes for a few corpus documents, and LibreOffice's plain-text reading
# of the same documents, for the paste tests (run once; the results are committed beside this script).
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

# LibreOffice's reading of the RTF that copying writes: the test program writes the files when given a
# build folder.
if [ -n "$2" ]; then
    TESSARY_RTF_PEER_OUT="$work" "$2/tests/WordDocModelTests" \
        --gtest_filter=DWordModelClipboardTest.OwnRtfReadsBackInLibreOffice >/dev/null
    for name in simple Bug33519 Bug47286 hyperlink simple-table written; do
        HOME="$work" soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$work/txt" \
            "$work/$name.ours.rtf" >/dev/null 2>&1
        cp "$work/$name.ours.rtf" "$out/$name.ours.rtf"
        cp "$work/txt/$name.ours.txt" "$out/$name.ours.lo.txt"
    done
fi
