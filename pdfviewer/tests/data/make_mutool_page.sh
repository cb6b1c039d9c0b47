#!/usr/bin/env bash
# Makes the expected image of Folian's end-to-end test once, with MuPDF's own `mutool draw` as the
# peer: the first page of the sample document at fit width on the 240 x 320 screen (the view less its
# margins, 230 pixels, and the height the page's 612 x 792 points give that width). Run it again only
# when the sample document or the screen layout changes, and commit the image it writes.
#
#   pdfviewer/tests/data/make_mutool_page.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/resources/folian/make_sample_pdf.py" "$work/sample.pdf"
width=230
height=$(( width * 792 / 612 ))
mutool draw -q -F png -c rgb -w "$width" -h "$height" -f -o "$here/sample-fit-width.png" "$work/sample.pdf" 1
echo "wrote $here/sample-fit-width.png ($width x $height)"
