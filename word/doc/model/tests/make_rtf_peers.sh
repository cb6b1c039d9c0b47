#!/bin/sh
# Makes the RTF that LibreOffice writes for a few corpus documents, and LibreOffice's plain-text reading
# of the same documents, for the paste tests (run once; the results are committed beside this script).
# Usage: make_rtf_peers.sh <corpus folder>
set -e
corpus="$1"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/data/rtf-peers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for name in simple.doc Bug47286.doc hyperlink.doc Bug33519.doc; do
    cp "$corpus/ole2/doc/$name" "$work/"
    HOME="$work" soffice --headless --convert-to rtf --outdir "$work" "$work/$name" >/dev/null 2>&1
    HOME="$work" soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$work" "$work/$name" >/dev/null 2>&1
    base="${name%.doc}"
    cp "$work/$base.rtf" "$out/$base.lo.rtf"
    cp "$work/$base.txt" "$out/$base.lo.txt"
done
