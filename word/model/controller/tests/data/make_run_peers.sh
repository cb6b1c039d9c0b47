#!/bin/sh
# The peer readings of the controller's scripted run: runs the run test once with its saved document
# kept, then reads that document with antiword and with LibreOffice. Takes the build folder; commit the
# two .txt files it writes beside itself.
set -eu
build=${1:?usage: make_run_peers.sh <build folder>}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The test fails at its peer check until the readings exist; the document is kept before that.
TESSARY_CONTROLLER_RUN_OUT="$scratch/run.doc" "$build/tests/WordModelTests" \
    --gtest_filter=DWordDocControllerRun.ScriptedRunSavesWhatTheModelShows >/dev/null 2>&1 || true
test -s "$scratch/run.doc"
antiword "$scratch/run.doc" >"$here/run_antiword.txt"
soffice -env:UserInstallation="file://$scratch/profile" --headless --convert-to txt:Text \
    --outdir "$scratch" "$scratch/run.doc" >/dev/null 2>&1
cp "$scratch/run.txt" "$here/run_libreoffice.txt"
