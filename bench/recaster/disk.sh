#!/bin/sh
# The converter against perl on a real disk, every copy of recaster's
# committed (perl writes its files and syncs nothing): the corpus of the
# migration table (MEGABYTES, 100 by default, about 1,900 C sources in one
# folder) converted, in turns, ROUNDS times each (5 by default), by
#   perl      perl_convert.pl (each file read whole, one alternation)
#   batch 1   recaster --table --dest --pattern on one worker
#   batch N   the same on N workers (8 by default, or the JOBS argument)
#   screens 1 a whole "Start Conversion" of recaster on a pseudo-terminal,
#             one worker (from the 'y' to "Conversion Completed")
#   screens N the same on N workers
# then the hard table's corpus by recaster alone, on one worker and on N (perl
# takes hours there, see bench.sh). Every copy recaster wrote must be the same
# bytes as perl's (the hard table: as the one-worker run's). The figures are
# medians of the rounds; on a machine shared with others the disk's and the
# processors' speed wander between rounds, so take many.
#
# usage: sh bench/recaster/disk.sh [BUILD_DIR] [MEGABYTES] [ROUNDS] [JOBS]
# The inputs are generated once into $RECASTER_BENCH_DISK_DIR (by default
# $TMPDIR or /var/tmp, recaster-bench-disk-MEGABYTES), which must not be in
# memory (tmpfs): the point is the disk.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
mb=${2:-100}
rounds=${3:-5}
jobs=${4:-8}
work=${RECASTER_BENCH_DISK_DIR:-${TMPDIR:-/var/tmp}/recaster-bench-disk-$mb}
for tool in recaster recaster_screens_bench dbftool; do
    [ -x "$build/$tool" ] || { echo "missing $build/$tool: build the project first" >&2; exit 1; }
done
mkdir -p "$work"
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
    echo "$work is in memory (tmpfs); set RECASTER_BENCH_DISK_DIR to a folder on a disk" >&2
    exit 1
fi

# Each table's sources, generated as bench.sh has them, are put in one folder
# (hard links, the folder's name before each file's name), as a user's
# folder of sources is; the table goes beside them as RECASTER.DBF for the
# screens.
stamp="$(cksum < "$here/gen_bench.py" | cut -d' ' -f1) $mb"
for t in migration hard; do
    if [ "$(cat "$work/$t/done" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "${work:?}/$t"
        python3 "$here/gen_bench.py" "$work" "$mb" "$t"
        mkdir -p "$work/$t/flat/d00"
        for d in "$work/$t/src"/*/; do
            b=$(basename "$d")
            for f in "$d"*; do ln "$f" "$work/$t/flat/d00/${b}_$(basename "$f")"; done
        done
        echo "$stamp" > "$work/$t/done"
    fi
    rm -f "$work/$t/flat/d00/RECASTER.DBF"
    "$build/dbftool" create "$work/$t/flat/d00/RECASTER.DBF" "$(cat "$work/$t/fields")" \
        "$work/$t/table.csv" >/dev/null
done

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
times=$work/times
: > "$times"
status=0

# Every copy in $2 must be the same bytes as the file of the same name in
# $1, and the two folders hold the same names.
same() {
    diff -rq "$1" "$2" > /dev/null || { echo "differs: $1 and $2" >&2; status=1; }
}

# Keeps the seconds $2 of a run of kind $1; a run that failed gave none.
record() {
    if [ -n "$2" ]; then echo "$1 $2" >> "$times"; else echo "a $1 run failed" >&2; status=1; fi
}

# A batch run on $3 workers of table $1 into folder $2; its seconds.
batch() {
    rm -rf "$2"
    t0=$(now)
    "$build/recaster" --table "$work/$1/flat/d00/RECASTER.DBF" --dest "$2" \
        --pattern "$work/$1/flat/d00/*.C" --jobs "$3" --quiet && secs "$t0" "$(now)"
}

m=$work/migration
size=$(cat "$m"/flat/d00/*.c | wc -c)
files=$(ls "$m"/flat/d00/*.c | wc -l)
cat "$m"/flat/d00/*.c > /dev/null # every side starts with the sources in the page cache
for r in $(seq "$rounds"); do
    rm -rf "$m/out-perl" && mkdir "$m/out-perl"
    t0=$(now)
    perl "$here/perl_convert.pl" "$m/table.csv" "$m/flat" "$m/out-perl" > /dev/null
    record perl "$(secs "$t0" "$(now)")"
    record batch1 "$(batch migration "$m/out-b1" 1 || true)"
    record batchN "$(batch migration "$m/out-bN" "$jobs" || true)"
    record screens1 "$("$build/recaster_screens_bench" --once "$m/flat/d00" 1 || true)"
    same "$m/out-perl/d00" "$m/flat/d00/CONVERT"
    record screensN "$("$build/recaster_screens_bench" --once "$m/flat/d00" "$jobs" || true)"
    same "$m/out-perl/d00" "$m/out-b1"
    same "$m/out-perl/d00" "$m/out-bN"
    same "$m/out-perl/d00" "$m/flat/d00/CONVERT"
    echo "round $r: $(grep -c . "$times") runs so far" >&2
done

h=$work/hard
cat "$h"/flat/d00/*.c > /dev/null
for r in $(seq "$rounds"); do
    record hard1 "$(batch hard "$h/out-1" 1 || true)"
    record hardN "$(batch hard "$h/out-N" "$jobs" || true)"
    same "$h/out-1" "$h/out-N"
done

med() { grep "^$1 " "$times" | cut -d' ' -f2 | median; }
p=$(med perl)
echo "== the migration table's corpus on $(df -P "$work" | awk 'NR == 2 { print $1 }') ($(stat -f -c %T "$work")): $files files, $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }') MB; medians of $rounds rounds; $jobs workers for N; $(nproc) processors"
for k in perl batch1 batchN screens1 screensN; do
    v=$(med "$k")
    awk -v k="$k" -v v="$v" -v p="$p" -v s="$size" 'BEGIN {
        printf "%-9s %7.3f s  %7.1f MB/s  %5.2f x perl  (all rounds:", k, v, s / 1048576 / v, p / v }'
    grep "^$k " "$times" | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//'
    echo ")"
done
h1=$(med hard1)
hn=$(med hardN)
echo "== the hard table's corpus (10,000 FROM texts behind one prefix), recaster alone"
awk -v a="$h1" -v b="$hn" -v n="$jobs" 'BEGIN { printf "1 worker %.3f s, %d workers %.3f s: %.2f x\n", a, n, b, a / b }'
echo "copies: $([ "$status" -eq 0 ] && echo "byte-identical with perl's in every run" || echo "DIFFERENT, or a run failed (above)")"
rm -rf "$m/out-perl" "$m/out-b1" "$m/out-bN" "$m/flat/d00/CONVERT" "$h/out-1" "$h/out-N"
exit $status
