#!/usr/bin/env bash
# Bundrel on an archive of 16 entries of 256 MiB of zeros, made here (streamed, removed at the end):
#  1. Extract All stopped by the Back key two seconds in: the window dumps taken every 250 ms after the
#     key show when the progress strip's Cancel went away, and the folder holds only whole files.
#  2. Extract All into a 300 MiB tmpfs: the first entry fits, the second ends with the storage message
#     and no partial file (needs root for the mount; skipped otherwise).
# Too big for the test suite (4 GiB of writes); its small variant is BundrelFlow's cancel test.
#
#   bash archiver/bench/big_extract.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: big_extract.sh BUILD_FOLDER}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 - "$work/Big.zip" <<'PY'
import sys, zipfile
block = bytes(1 << 20)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(16):
        with z.open('zero%02d.bin' % i, 'w') as f:
            for _ in range(256):
                f.write(block)
PY
echo "archive: $(stat -c %s "$work/Big.zip") bytes"

run() { # device script
  TESSARY_DEVICE=$1 TESSARY_INPUT=$2 TESSARY_INPUT_CLOCK=real TESSARY_SCREEN=240x320 \
    bash "$root/scripts/start.sh" "$build" Bundrel "$work/Big.zip" 2> "$2.err" || echo "exit $?"
}
to_extract_all='wait 500\nkey softkey2\nkey down\nkey enter\nwait 500\nkey softkey1\n'

# 1. Cancel.
device=$work/cancel
mkdir -p "$device"
steps="${to_extract_all}wait 2000\ndump $work/before.dump\nkey back\n"
for ms in 250 500 750 1000 1250 1500; do steps+="wait 250\ndump $work/after$ms.dump\n"; done
printf "${steps}quit\n" > "$work/cancel.script"
run "$device" "$work/cancel.script"
grep -q '"Cancel" style=0x50' "$work/before.dump" && echo "cancel: extracting when the key came"
for ms in 250 500 750 1000 1250 1500; do
  if ! grep -q '"Cancel" style=0x50' "$work/after$ms.dump" 2> /dev/null; then
    echo "cancel: stopped within $ms ms of the key"
    break
  fi
done
echo "cancel: left in the folder:"
find "$device/My Documents" -type f -printf '  %s %f\n' | sort
find "$device" -iname '~bundrel*.tmp' | sed 's/^/  partial: /'

# 2. A small disk.
if [ "$(id -u)" = 0 ]; then
  device=$work/full
  mkdir -p "$device/My Documents"
  mount -t tmpfs -o size=300m tmpfs "$device/My Documents"
  mounted="$device/My Documents"
  printf "${to_extract_all}wait 8000\ndump $work/full.dump\nkey enter\nwait 300\nquit\n" > "$work/full.script"
  run "$device" "$work/full.script"
  grep -o 'There is not enough storage space[^"]*' "$work/full.dump" | sed 's/^/full disk: /' ||
    echo "full disk: no message"
  find "$device/My Documents" -type f -printf '  %s %f\n' | sort
  find "$device" -iname '~bundrel*.tmp' | sed 's/^/  partial: /'
else
  echo "full disk: skipped (a tmpfs mount needs root)"
fi
