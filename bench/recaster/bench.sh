#!/bin/sh
# Side-by-side benchmark of the converter: a tree of C sources (100 MB by
# default) and a table of 200 FROM/TO pairs, converted by recaster's own
# conversion (recaster_convert_tree) and by the equivalent perl substitution,
# one alternation of the FROM texts in record order, which has the same
# leftmost, first-in-order rule. The two outputs must be byte-identical.
#
# usage: sh bench/recaster/bench.sh [BUILD_DIR] [MEGABYTES]
# The input is generated once into $RECASTER_BENCH_DIR and reused. By default
# that is a folder in /dev/shm (memory), where both sides measure conversion
# rather than the disk; set RECASTER_BENCH_DIR to a disk folder to include the
# file system.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
mb=${2:-100}
if [ -n "${RECASTER_BENCH_DIR:-}" ]; then
    work=$RECASTER_BENCH_DIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=/dev/shm/recaster-bench-$mb
else
    work=${TMPDIR:-/tmp}/recaster-bench-$mb
fi

for tool in recaster_convert_tree dbftool; do
    [ -x "$build/$tool" ] || { echo "missing $build/$tool: build the project first" >&2; exit 1; }
done

if [ ! -f "$work/done" ]; then
    rm -rf "$work"
    python3 "$here/gen_tree.py" "$work" "$mb"
    touch "$work/done"
fi
rm -f "$work/TABLE.DBF"
"$build/dbftool" create "$work/TABLE.DBF" "FROM C 40, TO C 40" "$work/table.csv" >/dev/null

now() { date +%s.%N; }
cat "$work"/src/*/* >/dev/null   # both runs start with the sources in the page cache

rm -rf "$work/out-recaster" "$work/out-perl"
echo "== recaster"
t0=$(now)
"$build/recaster_convert_tree" "$work/TABLE.DBF" "$work/src" "$work/out-recaster"
t1=$(now)

echo "== perl -pi -e 's/(FROM1|FROM2|...)/\$h{\$1}/g'"
cp -r "$work/src" "$work/out-perl"
prog=$(perl "$here/alternation.pl" "$work/table.csv")
t2=$(now)
find "$work/out-perl" -type f -name '*.c' | sort | xargs perl -pi -e "$prog"
t3=$(now)

if diff -r "$work/out-recaster" "$work/out-perl" >/dev/null; then same=identical; else same=DIFFERENT; fi
size=$(du -sb "$work/src" | cut -f1)
awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" -v s="$size" -v same="$same" 'BEGIN {
    r = t1 - t0; p = t3 - t2
    printf "input %.1f MB, 200 pairs\n", s / 1048576
    printf "recaster  %7.2f s  %7.1f MB/s\n", r, s / 1048576 / r
    printf "perl      %7.2f s  %7.1f MB/s\n", p, s / 1048576 / p
    printf "recaster is %.1f times as fast as perl; outputs %s\n", p / r, same
}'
[ "$same" = identical ]
