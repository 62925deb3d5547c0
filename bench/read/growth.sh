#!/bin/sh
# growth.sh: how the cost grows with the table. For each size (records of
# AMOUNT N 7, CODE C 10, BORN D with three tags, as vs_sqlite.sh makes them)
# the reindex of the three tags and 100,000 random seeks (exclusive, open and
# close included), ours beside SQLite's REINDEX and a prepared SELECT on the
# same three indexes; medians of ROUNDS alternated runs on tmpfs, pinned to
# CPUS. Each step's growth is printed beside what linear times log allows:
# n log n for the reindex, log n for the seeks (their number stays the same).
#   sh bench/read/growth.sh [build-dir] [rounds] [cpus] [sizes]
#   (default: build 3 2 "100000 1000000 4000000")
set -eu
build=${1:-build}
rounds=${2:-3}
cpus=${3:-2}
sizes=${4:-"100000 1000000 4000000"}
bench="$build/bench.d/read/bench_read_vs_sqlite"
[ -x "$bench" ] || { echo "growth.sh: $bench not built (ninja -C $build bench_read_vs_sqlite)" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
pin=""
command -v taskset >/dev/null && pin="taskset -c $cpus"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for n in $sizes; do
    dir=$(mktemp -d "$base/bench-growth-XXXXXX")
    # The sorter's work files go to the current folder: the scratch one.
    (cd "$dir" && BENCH_RECORDS=$n $pin "$bench" --make "$dir")
    out=$(cd "$dir" && BENCH_RECORDS=$n $pin "$bench" --run "$dir" "$rounds" reindex &&
        BENCH_RECORDS=$n $pin "$bench" --run "$dir" "$rounds" "random seeks")
    rm -rf "$dir"
    # | workload | ours ms | SQLite ms | SQLite/ours |
    reindex=$(printf '%s\n' "$out" | awk -F'|' '/^\| reindex/ {print $3, $4}')
    seeks=$(printf '%s\n' "$out" | awk -F'|' '/random seeks/ {print $3, $4}')
    echo "$n $reindex $seeks" >>"$results"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg), cpus $cpus"
awk '
function step(now, before) { return before > 0 ? sprintf("%.2f", now / before) : "" }
BEGIN {
    print "| records | reindex, ours ms | step | n log n step | reindex, SQLite ms | 100,000 seeks, ours ms | step | log n step | seeks, SQLite ms |"
    print "|---|---|---|---|---|---|---|---|---|"
}
{
    n = $1; ro = $2; rs = $3; so = $4; ss = $5
    nlogn = n * log(n); logn = log(n)
    printf "| %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", n, ro, step(ro, pro),
        (pn > 0 ? sprintf("%.2f", nlogn / pnlogn) : ""), rs, so, step(so, pso),
        (pn > 0 ? sprintf("%.2f", logn / plogn) : ""), ss
    pn = n; pro = ro; pso = so; pnlogn = nlogn; plogn = logn
}' "$results"
