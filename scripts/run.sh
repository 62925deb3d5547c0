#!/bin/sh
# The main job on the embedded default: builds the project, makes a fresh copy
# of the demo folder of C sources with the example conversion table
# RECASTER.DBF (built from examples/recaster/RECASTER.csv), and starts recaster
# there. Run it again and again: every run starts from a clean copy, so the
# converted files land in run/recaster/CONVERT/ anew.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
rm -rf run/recaster && mkdir -p run/recaster
cp examples/recaster/demo/* run/recaster/
cp build/RECASTER.DBF run/recaster/
cd run/recaster
"$top/build/recaster" && status=0 || status=$?
echo "recaster ended with status $status; the converted copies are in run/recaster/CONVERT/:"
ls -l CONVERT 2>/dev/null || echo "(none: the conversion was not started)"
exit "$status"
