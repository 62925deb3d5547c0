#!/bin/sh
# Fairness of the waits: WRITERS dbftool loops (4) on one shared table with a
# memo field and three tags, for SECONDS (10) each. Writers take turns at
# two verbs: odd ones `append` a row, even ones `replace` a field of a few
# records, each run one operation under the table's journal, waiting at most
# WAIT seconds (--wait, 10) for the others' locks. Prints each writer's runs
# done and given up, the largest count over the smallest, and what
# `dbftool check` says afterwards. Waiting writers served roughly in turn
# keep the ratio small and give nothing up.
#
# usage: sh bench/journal/writers.sh [BUILD_DIR] [WRITERS] [SECONDS] [WAIT]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
writers=${2:-4}
seconds=${3:-10}
wait=${4:-10}
tool=$build/dbftool
[ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-waits-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

awk 'BEGIN { print "ID,AMT,DAY,NOTE"
             for (i = 1; i <= 2000; i++)
                 printf "K%06d,%.2f,2024%02d%02d,note %d\n", i, (i * 37) % 1000 / 10, i % 12 + 1, i % 28 + 1, i }' > rows.csv
"$tool" create T "ID C 10, AMT N 10 2, DAY D, NOTE M" rows.csv > /dev/null
"$tool" index T ID ID > /dev/null
"$tool" index T AMT AMT --for "AMT > 50" > /dev/null
"$tool" index T DAY DAY > /dev/null

# One writer: runs its verb until the time is up; counts runs and give-ups.
writer() {
    p=$1
    end=$(($(date +%s) + seconds))
    ok=0 gave_up=0 n=0
    printf 'ID,AMT,DAY,NOTE\n' > "head$p.csv"
    while [ "$(date +%s)" -lt "$end" ]; do
        n=$((n + 1))
        if [ $((p % 2)) -eq 1 ]; then
            { cat "head$p.csv"; printf 'W%d_%d,%d.5,20250101,from writer %d\n' "$p" "$n" "$n" "$p"; } > "row$p.csv"
            "$tool" append T "row$p.csv" --wait "$wait" > /dev/null 2>> "err$p.log" && rc=0 || rc=$?
        else
            "$tool" replace T AMT "AMT + 1" --where "RECNO() % 97 = $((n % 97))" --wait "$wait" \
                > /dev/null 2>> "err$p.log" && rc=0 || rc=$?
        fi
        if [ "$rc" -eq 0 ]; then ok=$((ok + 1)); else gave_up=$((gave_up + 1)); fi
    done
    echo "$ok $gave_up" > "count$p"
}

p=1
pids=
while [ "$p" -le "$writers" ]; do
    writer "$p" &
    pids="$pids $!"
    p=$((p + 1))
done
for pid in $pids; do wait "$pid"; done

p=1
min= max=0 all_gave_up=0
while [ "$p" -le "$writers" ]; do
    read -r ok gave_up < "count$p"
    verb=replace
    [ $((p % 2)) -eq 1 ] && verb=append
    printf 'writer %d (%s): %d runs, %d given up\n' "$p" "$verb" "$ok" "$gave_up"
    [ "$gave_up" -gt 0 ] && sort "err$p.log" | uniq -c | sort -rn | head -3 | sed 's/^/    /'
    [ -z "$min" ] || [ "$ok" -lt "$min" ] && min=$ok
    [ "$ok" -gt "$max" ] && max=$ok
    all_gave_up=$((all_gave_up + gave_up))
    p=$((p + 1))
done
awk -v a="$max" -v b="$min" -v g="$all_gave_up" \
    'BEGIN { printf "max/min: %s, given up: %d\n", (b > 0 ? sprintf("%.2f", a / b) : "inf"), g }'
"$tool" check T | sed 's/^/  check: /'
