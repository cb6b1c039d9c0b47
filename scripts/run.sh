#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts a program on a document.
#
#   bash scripts/run.sh                      Folian on its sample document
#   bash scripts/run.sh Program [document]   the named program (Folian, Bundrel, Tallion, Scribon) on the
#                                            document, or on the program's sample when none is named
#                                            (Tallion: a household budget, build/samples/sample.xlsx;
#                                            Scribon: a new document)
#
# Without a display (no DISPLAY and TESSARY_DISPLAY not "sdl") the program runs headless with a short
# input script that waits for the document to show, writes a screenshot to build/run/<program>.png
# and prints its path. With a display it opens in an SDL window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
jobs=${TESSARY_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF > build.configure.log 2>&1 \
  || { cat build.configure.log; exit 1; }
cmake --build build -j "$jobs"

program=${1:-Folian}
document=${2:-}
# Program names are taken without regard to letter case; each program names its sample document.
case "${program,,}" in
  folian) program=Folian; sample=build/bin/FolianSample.pdf ;;
  bundrel) program=Bundrel; sample=build/samples/Sample.zip ;;
  tallion) program=Tallion; sample=build/samples/sample.xlsx ;;
  scribon) program=Scribon; sample= ;;
  *)
    echo "run: unknown program '$program' (known: Folian, Bundrel, Tallion, Scribon)" >&2
    exit 2
    ;;
esac
if [ -z "$document" ]; then
  document=$sample
fi
if [ -n "$document" ]; then
  if [ ! -f "$document" ]; then
    echo "run: no document '$document'" >&2
    exit 2
  fi
  document=$(cd "$(dirname "$document")" && pwd)/$(basename "$document")
fi
args=()
if [ -n "$document" ]; then args=("$document"); fi

mkdir -p build/run
user_device=${TESSARY_DEVICE:-}
export TESSARY_DEVICE=${TESSARY_DEVICE:-$root/build/run/device}
if [ "${TESSARY_DISPLAY:-}" = "sdl" ] || { [ -n "${DISPLAY:-}" ] && [ "${TESSARY_DISPLAY:-}" != "headless" ]; }; then
  export TESSARY_DISPLAY=sdl
  exec "build/bin/$program" "${args[@]}"
fi

shot=$root/build/run/${program,,}.png
script=$root/build/run/${program,,}.input
rm -f "$shot"
answer=
if [ "$program" = Scribon ] && [ -z "$user_device" ]; then
  # Scribon's first start asks whether it should open Word documents and text files again; a fresh
  # device folder makes both questions come every time, so the script answers them before the shot.
  export TESSARY_DEVICE=$root/build/run/headless
  rm -rf "$TESSARY_DEVICE"
  answer='wait 1500\nkey enter\nwait 800\nkey enter\n'
fi
printf "${answer}wait %s\nshot %s\nquit\n" "${TESSARY_RUN_WAIT_MS:-3000}" "$shot" > "$script"
TESSARY_DISPLAY=headless TESSARY_INPUT=$script "build/bin/$program" "${args[@]}"
if [ ! -f "$shot" ]; then
  echo "run: $program wrote no screenshot" >&2
  exit 1
fi
echo "$shot"
