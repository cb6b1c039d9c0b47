#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs one program on a
# document: bash scripts/run.sh [Program [document]].
#   Program   bundrel (the default), by name in any letter case
#   document  a file to open; without one the program's sample document
# Without a display the program runs headless: a short input script waits for
# the document to show, then the screen is written to build/run/<program>.png
# and its path printed. With a display (DISPLAY set, or TESSARY_DISPLAY=sdl)
# the program opens its SDL window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF > build.configure.log 2>&1 \
  || { cat build.configure.log; exit 1; }
cmake --build build -j "$jobs"

program=${1:-bundrel}
document=${2:-}
case "${program,,}" in
  bundrel)
    exe=build/bin/Bundrel
    sample=build/samples/Sample.zip
    ;;
  *)
    echo "run: no program named '$program' (try: bundrel)" >&2
    exit 2
    ;;
esac
name=$(basename "$exe")
[ -x "$exe" ] || { echo "run: $exe was not built" >&2; exit 1; }
if [ -z "$document" ]; then
  document=$sample
fi
[ -f "$document" ] || { echo "run: no document '$document'" >&2; exit 1; }
document=$(realpath "$document")

mkdir -p build/run
display=${TESSARY_DISPLAY:-}
if [ -z "$display" ]; then
  if [ -n "${DISPLAY:-}" ]; then display=sdl; else display=headless; fi
fi
if [ "$display" = sdl ]; then
  echo "run: $name on $document (close its window to end)"
  TESSARY_DISPLAY=sdl "$exe" "$document"
else
  shot=$(realpath -m "build/run/${name,,}.png")
  script=build/run/${name,,}.input
  # Wait for the document to show, then end (the screenshot is taken as it ends).
  printf 'wait 1500\nquit\n' > "$script"
  rm -f "$shot"
  TESSARY_DISPLAY=headless TESSARY_INPUT=$script TESSARY_SCREENSHOT=$shot "$exe" "$document"
  [ -f "$shot" ] || { echo "run: $name wrote no screenshot" >&2; exit 1; }
  echo "run: $name on $document; screenshot: $shot"
fi
