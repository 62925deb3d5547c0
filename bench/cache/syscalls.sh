#!/bin/sh
# syscalls.sh: counts the system calls of each cache benchmark kind with the
# cache stopped and started (strace -c), on a table of 1,000,000 records made
# first in a temporary directory. Each line: kind, mode, operations, system
# calls in all, and the calls that make up most of them.
#   sh bench/cache/syscalls.sh [build-dir]     (default: build)
set -eu
build=${1:-build}
bench="$build/bench.d/cache/bench_cache"
[ -x "$bench" ] || { echo "syscalls.sh: $bench not built (ninja -C $build bench_cache)" >&2; exit 1; }
command -v strace >/dev/null || { echo "syscalls.sh: strace is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/bench-cache-XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bench" --make "$dir"
# The same counts outside the measured part (open, close, warming the cache):
# "scan 0" and "random 0" / "write 0" give the baseline of each mode.
for run in "random 100000" "random 0" "scan 1" "scan 0" "write 100000" "write 0"; do
    set -- $run
    for mode in plain cached default; do
        strace -c -o "$dir/count" "$bench" --ops "$1" "$mode" "$2" "$dir"
        # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
        total=$(awk '$NF == "total" {print $4}' "$dir/count")
        top=$(awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" {print $NF "=" $4}' "$dir/count" |
              sort -t= -k2 -rn | head -4 | tr '\n' ' ')
        printf '%-6s %-7s %7s ops  %8s calls  %s\n' "$1" "$mode" "$2" "$total" "$top"
    done
done
