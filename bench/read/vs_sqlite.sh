#!/bin/sh
# vs_sqlite.sh: the reading table of a 1,000,000-record table (AMOUNT N 7,
# CODE C 10, BORN D, three tags), ours beside SQLite's C library, on tmpfs and
# one pinned core: the tables made once, then every workload ROUNDS times
# (default 5) with the two sides alternated; medians in milliseconds.
#   sh bench/read/vs_sqlite.sh [build-dir] [rounds] [cpu] [words]   (default: build 5 2)
# With words, only the workloads whose name holds them ("ordered walk").
set -eu
build=${1:-build}
rounds=${2:-5}
cpu=${3:-2}
only=${4:-}
bench="$build/bench.d/read/bench_read_vs_sqlite"
[ -x "$bench" ] || { echo "vs_sqlite.sh: $bench not built (ninja -C $build bench_read_vs_sqlite)" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
# The index build's sort files go to the current folder: the scratch one.
# tmpfs where there is one, so that the figures are the programs' and not the disk's.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
dir=$(mktemp -d "$base/bench-read-XXXXXX")
trap 'rm -rf "$dir"' EXIT
pin=""
command -v taskset >/dev/null && pin="taskset -c $cpu"
(cd "$dir" && $pin "$bench" --make "$dir")
if [ -n "$only" ]; then
    $pin "$bench" --run "$dir" "$rounds" "$only"
else
    $pin "$bench" --run "$dir" "$rounds"
fi
