#!/bin/sh
# The main job on the embedded default: builds the project and runs it on a
# fresh copy of the shipped example, so that it can be run again and again.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
rm -rf run/flagflip && mkdir -p run/flagflip
cp examples/flagflip/SWHDR.H run/flagflip/
cd run/flagflip
echo "== SWHDR.H before"; cat SWHDR.H
"$top/build/flagflip" /b ON E4DEBUG OFF S4OFF_MEMO
echo "== SWHDR.H after (backup kept as SWHDRBAK.H)"; cat SWHDR.H
