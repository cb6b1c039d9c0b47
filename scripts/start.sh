#!/usr/bin/env bash
# Starts a program of an already built tree on a document (scripts/run.sh builds first, then comes here).
#
#   bash scripts/start.sh BUILD_FOLDER [Program [document]]
#
# Programs: Scribon (the default, on BUILD_FOLDER/run/sample.doc), Folian, Bundrel, Tallion, Vistrel (on
# BUILD_FOLDER/run/sample.pptx), each on the named document or its own sample. They use the device folder BUILD_FOLDER/run/device unless
# TESSARY_DEVICE names one. The run folder (device folders, input script, screenshot) is BUILD_FOLDER/run
# unless TESSARY_RUN_FOLDER names another: runs side by side (tests) each take their own.
#
# Without a display (no DISPLAY and TESSARY_DISPLAY not "sdl") the program runs headless with a short
# input script that waits for the document to show, writes a screenshot to <program>.png in the run folder
# and quits; the script prints the screenshot's path. Each step of that input script comes when the
# program has nothing left to do, and its waits pass on the program's own clock, so the run lasts only
# as long as the program is busy (TESSARY_INPUT_CLOCK=real waits them out). With a display the program
# opens in an SDL window and stays. A TESSARY_INPUT given by the caller replaces that script (headless,
# no screenshot of this script's, the device folder as the caller set it).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: start.sh BUILD_FOLDER [Program [document]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
program=${2:-Scribon}
document=${3:-}
# Program names are taken without regard to letter case; each program names its sample document.
case "${program,,}" in
  scribon) program=Scribon; sample=$build/run/sample.doc ;;
  folian) program=Folian; sample=$build/bin/FolianSample.pdf ;;
  bundrel) program=Bundrel; sample=$build/samples/Sample.zip ;;
  tallion) program=Tallion; sample=$build/samples/sample.xlsx ;;
  vistrel) program=Vistrel; sample=$build/run/sample.pptx ;;
  *)
    echo "start: unknown program '$program' (known: Scribon, Folian, Bundrel, Tallion, Vistrel)" >&2
    exit 2
    ;;
esac
if [ -z "$document" ]; then
  document=$sample
fi
if [ ! -f "$document" ]; then
  echo "start: no document '$document'" >&2
  exit 2
fi
document=$(cd "$(dirname "$document")" && pwd)/$(basename "$document")

run=${TESSARY_RUN_FOLDER:-$build/run}
mkdir -p "$run"
run=$(cd "$run" && pwd)
user_device=${TESSARY_DEVICE:-}
export TESSARY_DEVICE=${TESSARY_DEVICE:-$run/device}
# A caller's own input script (a test driving the program) runs as it stands: the program replaces this
# shell, so a signal sent to this process reaches the program itself.
if [ -n "${TESSARY_INPUT:-}" ]; then
  export TESSARY_DISPLAY=headless TESSARY_INPUT_CLOCK=${TESSARY_INPUT_CLOCK:-skip}
  exec "$build/bin/$program" "$document"
fi

if [ "${TESSARY_DISPLAY:-}" = "sdl" ] || { [ -n "${DISPLAY:-}" ] && [ "${TESSARY_DISPLAY:-}" != "headless" ]; }; then
  export TESSARY_DISPLAY=sdl
  exec "$build/bin/$program" "$document"
fi

shot=$run/${program,,}.png
script=$run/${program,,}.input
rm -f "$shot"
answer=
if [ "$program" = Scribon ] && [ -z "$user_device" ]; then
  # Scribon's first start asks whether it should open Word documents and text files; a fresh device
  # folder makes both questions come every time, so the script answers them before the shot.
  export TESSARY_DEVICE=$run/headless
  rm -rf "$TESSARY_DEVICE"
  answer='wait 100\nkey enter\nwait 100\nkey enter\n'
elif [ "$program" = Vistrel ] && [ -z "$user_device" ]; then
  # A fresh device folder: no work of an earlier run is offered back before the first slide. The slide and
  # the toolbar below it are painted together, so the shot, taken once the program is idle, shows both.
  export TESSARY_DEVICE=$run/headless-vistrel
  rm -rf "$TESSARY_DEVICE"
fi
printf "${answer}wait %s\nshot %s\nquit\n" "${TESSARY_RUN_WAIT_MS:-3000}" "$shot" > "$script"
TESSARY_DISPLAY=headless TESSARY_INPUT=$script TESSARY_INPUT_CLOCK=${TESSARY_INPUT_CLOCK:-skip} \
  "$build/bin/$program" "$document"
if [ ! -f "$shot" ]; then
  echo "start: $program wrote no screenshot" >&2
  exit 1
fi
echo "$shot"
