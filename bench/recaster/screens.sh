#!/bin/sh
# What the screens add to a conversion run: FILES small sources (20,000 by
# default, about 1.6 KB each, the migration table of bench.sh) converted by
# the conversion alone and by a whole "Start Conversion" run of recaster in a
# pseudo-terminal, in turns; see screens_bench.cpp. The copies must be the
# same.
#
# usage: sh bench/recaster/screens.sh [BUILD_DIR] [ROUNDS] [FILES]
# The input is generated once into $RECASTER_BENCH_DIR (by default a folder in
# /dev/shm) and reused.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-3}
files=${3:-20000}
if [ -n "${RECASTER_BENCH_DIR:-}" ]; then
    work=$RECASTER_BENCH_DIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=/dev/shm/recaster-bench-screens-$files
else
    work=${TMPDIR:-/tmp}/recaster-bench-screens-$files
fi
for tool in recaster_screens_bench recaster dbftool; do
    [ -x "$build/$tool" ] || { echo "missing $build/$tool: build the project first" >&2; exit 1; }
done

stamp="$(cksum < "$here/gen_bench.py" | cut -d' ' -f1) $files"
if [ "$(cat "$work/small/done" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "${work:?}/small"
    mkdir -p "$work"
    python3 "$here/gen_bench.py" "$work" "$files" small
    echo "$stamp" > "$work/small/done"
fi
rm -f "$work/small/TABLE.DBF"
"$build/dbftool" create "$work/small/TABLE.DBF" "$(cat "$work/small/fields")" "$work/small/table.csv" >/dev/null
cat "$work"/small/src/d00/* > /dev/null # the sources in the page cache
"$build/recaster_screens_bench" "$work/small/TABLE.DBF" "$work/small/src/d00" "$rounds"
