#!/bin/sh
# The program-link check: a tree whose slideshow targets link only shared libraries below both programs passes;
# a target that links a word library beside a slideshow one, directly or through another library, fails
# the configuration and is named.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
cmake -S "$here/program-links" -B "$work/clean" > "$work/clean.log" 2>&1 || { echo "clean tree refused:"; cat "$work/clean.log"; status=1; }
for breach in direct indirect; do
  if cmake -S "$here/program-links" -B "$work/$breach" -DBREACH=$breach > "$work/$breach.log" 2>&1; then
    echo "$breach: a slideshow target beside word_layout was accepted"; status=1
  elif ! grep -q "word_layout" "$work/$breach.log" || grep -q "appshell_workfiles beside\|beside appshell_workfiles" "$work/$breach.log"; then
    echo "$breach: the failure does not name the breach:"; cat "$work/$breach.log"; status=1
  fi
done
grep -q "Vistrel:" "$work/direct.log" && { echo "direct: Vistrel named though it links only shared targets"; status=1; }
grep -q "  Mixed: slides_views beside word_layout" "$work/direct.log" || { echo "direct: Mixed not named"; status=1; }
grep -q "  Vistrel: .*beside word_layout" "$work/indirect.log" || { echo "indirect: Vistrel not named"; cat "$work/indirect.log"; status=1; }
exit $status
