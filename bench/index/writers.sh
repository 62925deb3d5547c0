#!/bin/sh
# Many writers on one shared table with its index: WRITERS programs
# (tests' index_writer), each OPS random operations (appends, key changes,
# deletions and recalls, each under the record's lock) on a table with a
# unique, a filtered and a date tag, and a reader seeking all the while; once
# with each lock pause given (microseconds between two attempts at a lock;
# -1 is the default, to the next whole second). Prints the operations per
# second of each run, the reader's counts, and what `dbftool check` says.
#
# usage: sh bench/index/writers.sh [BUILD_DIR] [WRITERS] [OPS] [PAUSE ...]
# (defaults: build, 4 writers, 10000 operations, pauses 1000 and -1)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
writers=${2:-4}
ops=${3:-10000}
[ $# -gt 3 ] && shift 3 || set -- 1000 -1
writer=$build/tests.d/index/index_writer
for tool in "$writer" "$build/dbftool"; do
    [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-writers-XXXXXX")
trap 'rm -rf "$work"' EXIT

for pause in "$@"; do
    rm -f "$work"/*
    "$writer" make "$work/MW.DBF" 500
    "$writer" read "$work/MW.DBF" "$work/STOP" 99 "$work/reader.log" &
    reader=$!
    pids=
    p=1
    while [ "$p" -le "$writers" ]; do
        "$writer" write "$work/MW.DBF" "$p" "$ops" $((p * 7)) "$pause" "$work/writer$p.log" &
        pids="$pids $!"
        p=$((p + 1))
    done
    failed=0
    for pid in $pids; do wait "$pid" || failed=1; done
    : > "$work/STOP"
    wait "$reader" || failed=1
    # The slowest writer's time over all operations made.
    slowest=$(cat "$work"/writer*.log | awk '$1 == "T" && $3 > s { s = $3 } END { print s }')
    printf 'pause %s us: %d x %d operations in %s s: %s operations/s; reader: %s\n' \
        "$pause" "$writers" "$ops" "$slowest" \
        "$(awk -v n=$((writers * ops)) -v s="$slowest" 'BEGIN { printf "%.0f", n / s }')" \
        "$(head -1 "$work/reader.log")"
    "$build/dbftool" check "$work/MW.DBF" | sed 's/^/  check: /' || failed=1
    [ "$failed" -eq 0 ] || { echo "a writer, the reader or the check failed" >&2; exit 1; }
done
