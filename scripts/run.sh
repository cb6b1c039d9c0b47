#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs it on a sample document.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF > build.configure.log 2>&1 \
  || { cat build.configure.log; exit 1; }
cmake --build build -j "$jobs"
if [ -x build/bin/Tallion ] || [ -x build/bin/Scribon ]; then
  echo "run: programs built in build/bin"
else
  echo "run: the libraries are built; no program can open a document yet (see README)."
fi
