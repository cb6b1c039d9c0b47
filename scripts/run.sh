#!/usr/bin/env bash
# Installs what is missing, builds the suite into build/ and starts a program on a document.
#
#   bash scripts/run.sh                      Scribon, the word processor, on its sample build/run/sample.doc
#   bash scripts/run.sh Program [document]   the named program (Scribon, Folian, Bundrel, Tallion, Vistrel)
#                                            on the document, or on the program's own sample when none is
#                                            named (Vistrel's: build/run/sample.pptx)
#
# scripts/start.sh starts the program: the device folder build/run/device unless TESSARY_DEVICE names
# one; headless without a display (a screenshot, build/run/<program>.png, whose path is printed), an SDL
# window with one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${TESSARY_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF > build.configure.log 2>&1 \
  || { cat build.configure.log; exit 1; }
cmake --build build -j "$jobs"
exec bash scripts/start.sh build "$@"
