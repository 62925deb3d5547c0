#!/bin/sh
# Side-by-side benchmark of the converter against perl, on five tables (see
# gen_bench.py): the earlier 200-pair table ("present"), a migration table of
# 200 renames most of which share long prefixes, a hard case of 10,000 FROM
# texts behind one 20-character prefix plus single characters, 70,000 FROM
# texts sharing two bytes ("wide"), and the largest table, 65,535 pairs of
# 63-character FROM texts ("memory"). Each table comes with its own tree of C
# sources (MEGABYTES each, 100 by default; the memory table's tree is at most
# 10 MB).
#
# recaster's side is recaster_convert_tree, the conversion of a "Start
# Conversion" run without its screens. perl's side is perl_convert.pl: each
# file read whole, one substitution of one alternation of the FROM texts in
# record order, the same leftmost, first-in-order rule. Both are timed as
# whole processes (table loading included), with the sources in the page
# cache, and every output file perl wrote is compared byte for byte with
# recaster's.
#
# perl builds a trie of the alternation only while it stays small (a few
# thousand texts of this kind); beyond that it tries the texts one by one, a
# few kilobytes a second. For the hard, wide and memory tables it converts
# only the first RECASTER_BENCH_PERL_FILES files (1 by default, about 50 KB).
#
# usage: sh bench/recaster/bench.sh [BUILD_DIR] [MEGABYTES] [TABLE...]
# The input is generated once into $RECASTER_BENCH_DIR and reused. By default
# that is a folder in /dev/shm (memory), where both sides measure conversion
# rather than the disk; set RECASTER_BENCH_DIR to a disk folder to include the
# file system.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
mb=${2:-100}
[ $# -gt 2 ] && shift 2 || set --
tables=${*:-present migration hard wide memory}
perl_files=${RECASTER_BENCH_PERL_FILES:-1}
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

# The inputs are made again whenever the generator changes.
stamp=$(cksum < "$here/gen_bench.py" | cut -d' ' -f1)
mkdir -p "$work"
for t in $tables; do
    if [ "$(cat "$work/$t/done" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "${work:?}/$t"
        python3 "$here/gen_bench.py" "$work" "$mb" "$t"
        echo "$stamp" > "$work/$t/done"
    fi
done

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
field() { sed -n "s/.*$1.*/\\1/p"; }
rates=$work/rates
: > "$rates"
status=0
for t in $tables; do
    dir=$work/$t
    rm -f "$dir/TABLE.DBF"
    "$build/dbftool" create "$dir/TABLE.DBF" "$(cat "$dir/fields")" "$dir/table.csv" >/dev/null
    size=$(du -sb "$dir/src" | cut -f1)
    cat "$dir"/src/*/* > /dev/null # both sides start with the sources in the page cache

    rm -rf "$dir/out-recaster" "$dir/out-perl"
    t0=$(now)
    "$build/recaster_convert_tree" "$dir/TABLE.DBF" "$dir/src" "$dir/out-recaster" > "$dir/recaster.log"
    t1=$(now)
    mkdir "$dir/out-perl"
    case $t in
        present | migration) limit= ;;
        *) limit=$perl_files ;;
    esac
    t2=$(now)
    perl "$here/perl_convert.pl" "$dir/table.csv" "$dir/src" "$dir/out-perl" $limit > "$dir/perl.log"
    t3=$(now)

    same=identical
    compared=0
    for f in $(cd "$dir/out-perl" && find . -type f | sort); do
        compared=$((compared + 1))
        cmp -s "$dir/out-perl/$f" "$dir/out-recaster/$f" || { same=DIFFERENT; echo "differs: $t $f" >&2; }
    done
    [ "$compared" -gt 0 ] || same=NONE
    [ "$same" = identical ] || status=1

    r_all=$(secs "$t0" "$t1")
    p_all=$(secs "$t2" "$t3")
    r_conv=$(field ' bytes, \([0-9.]*\) s,' < "$dir/recaster.log")
    r_mem=$(field 'resident size \([0-9.]*\) MB' < "$dir/recaster.log")
    r_table=$(field ' \([0-9.]*\) MB in memory' < "$dir/recaster.log")
    r_load=$(field 'loaded in \([0-9.]*\) s' < "$dir/recaster.log")
    pairs=$(field 'table: \([0-9]*\) pairs' < "$dir/recaster.log")
    p_bytes=$(field 'files, \([0-9]*\) bytes' < "$dir/perl.log" | tail -1)
    p_conv=$(field ' bytes, \([0-9.]*\) s,' < "$dir/perl.log")
    p_load=$(field 'compiled in \([0-9.]*\) s' < "$dir/perl.log")
    awk -v t="$t" -v pairs="$pairs" -v size="$size" -v r_all="$r_all" -v r_conv="$r_conv" \
        -v r_load="$r_load" -v r_table="$r_table" -v r_mem="$r_mem" -v p_all="$p_all" \
        -v p_conv="$p_conv" -v p_load="$p_load" -v p_bytes="$p_bytes" -v same="$same" \
        -v n="$compared" 'BEGIN {
        mb = size / 1048576; pmb = p_bytes / 1048576
        r = mb / r_all; p = pmb / p_all
        printf "== %s: %d pairs\n", t, pairs
        printf "recaster  %7.1f MB in %7.3f s  %8.2f MB/s  (conversion %.3f s, %.1f MB/s; table loaded in %.3f s)\n", mb, r_all, r, r_conv, mb / r_conv, r_load
        printf "perl      %7.1f MB in %7.3f s  %8.2f MB/s  (conversion %.3f s, %.2f MB/s; table read and compiled in %.3f s)\n", pmb, p_all, p, p_conv, pmb / p_conv, p_load
        printf "recaster is %.1f times as fast as perl; %d output files compared: %s\n", r / p, n, same
        printf "memory: table %.1f MB, largest resident size of recaster %.1f MB\n", r_table, r_mem
        printf "%s %.2f\n", t, mb / r_conv > "/dev/stderr"
    }' 2>> "$rates"
    rm -rf "$dir/out-recaster" "$dir/out-perl"
done

# The 70,000-entry table on one file of 1.6 MB.
case " $tables " in
    *" wide "*)
        one=$work/wide-one
        rm -rf "$one" && mkdir -p "$one/src/d00"
        cat "$work"/wide/src/*/* | head -c 1677722 > "$one/src/d00/one.c"
        t0=$(now)
        "$build/recaster_convert_tree" "$work/wide/TABLE.DBF" "$one/src" "$one/out" > "$one/log"
        t1=$(now)
        echo "== wide, one file of 1.6 MB: $(secs "$t0" "$t1") s in all, conversion $(field ' bytes, \([0-9.]*\) s,' < "$one/log") s"
        rm -rf "$one"
        ;;
esac

# The conversion's throughput on each table against that on the migration
# table (table loading left out: it happens once, at start-up).
echo "== recaster's conversion, MB/s, and how many times slower than on the migration table"
awk '{ rate[$1] = $2; order[NR] = $1 } END {
    for (i = 1; i <= NR; i++) {
        t = order[i]
        if ("migration" in rate) printf "%-10s %8.1f  %5.2f\n", t, rate[t], rate["migration"] / rate[t]
        else printf "%-10s %8.1f\n", t, rate[t]
    }
}' "$rates"
rm -f "$rates"
exit $status
