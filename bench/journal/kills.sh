#!/bin/sh
# Kill test of the writing verbs under the table's rollback journal. A table
# of ROWS records (ID C 10, AMT N 10 2, DAY D, NOTE M; a memo text on every
# fourth record, every seventh record deleted) with three tags (ID, AMT for
# AMT > 50, DAY) is made once; then each writing verb (append, replace,
# delete, recall, index, reindex, pack, compact; index-new: the index verb on
# the table without its index file, which it creates) runs KILLS times on a fresh
# copy and is killed (SIGKILL) at a random moment of its run. After each kill
# `dbftool check` opens the table (rolling back the journal the verb left)
# and must pass, and the records with their memo texts (`dbftool dump`) and
# the tags check lists must equal those of before the verb or those of after
# it, never anything else.
# Prints, per verb, how many kills left the table before, after, or wrong,
# how many left a journal to roll back, and the verb's run time.
#
# usage: sh bench/journal/kills.sh [BUILD_DIR] [ROWS] [KILLS] [VERB...]
# (defaults: build, 200000 rows, 30 kills per verb, every verb); takes minutes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rows=${2:-200000}
kills=${3:-30}
[ $# -gt 3 ] && shift 3 || set -- append replace delete recall index index-new reindex pack compact
tool=$build/dbftool
[ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-kills-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The table, made once and kept in base/.
python3 - "$rows" > rows.csv <<'PY'
import random, sys
n = int(sys.argv[1])
r = random.Random(24)
print("ID,AMT,DAY,NOTE,_deleted")
for i in range(1, n + 1):
    note = ("note %d " % i) * r.randint(5, 40) if i % 4 == 0 else ""
    day = "%04d%02d%02d" % (r.randint(1990, 2030), r.randint(1, 12), r.randint(1, 28))
    print("K%08d,%.2f,%s,%s,%s" % (r.randint(0, 99999999), r.uniform(0, 100), day, note,
                                     "*" if i % 7 == 0 else ""))
PY
python3 - > more.csv <<'PY'
import random
r = random.Random(7)
print("ID,AMT,DAY,NOTE")
for i in range(2000):
    print("N%08d,%.2f,20240101,%s" % (i, r.uniform(0, 100), ("appended %d " % i) * 10))
PY
mkdir base
"$tool" create base/T "ID C 10, AMT N 10 2, DAY D, NOTE M" rows.csv > /dev/null
"$tool" index base/T ID ID > /dev/null
"$tool" index base/T AMT AMT --for "AMT > 50" > /dev/null
"$tool" index base/T DAY DAY > /dev/null
"$tool" check base/T > /dev/null
# What a table holds: its records and memo texts, and what check says of it
# (so that a tag added, which changes no record, still tells after from before).
state() {
    "$tool" dump t/T && "$tool" check t/T 2> /dev/null | grep -v '^journal:'
    [ -e t/T.CDX ] && echo "T.CDX is there" || echo "no T.CDX"
    od -An -tu1 -j28 -N1 t/T.DBF
}
# The same table without its index file and with the header's index flag 0.
cp -r base bare && rm bare/T.CDX
printf '\000' | dd of=bare/T.DBF bs=1 seek=28 conv=notrunc 2> /dev/null

# The verb on the table t/T, as the program itself (exec: a kill must reach
# dbftool, not a shell around it).
verb_run() {
    case $1 in
    append) exec "$tool" append t/T more.csv ;;
    replace) exec "$tool" replace t/T AMT "AMT + 1" --where "RECNO() % 2 = 0" ;;
    delete) exec "$tool" delete t/T --where "RECNO() % 3 = 0" ;;
    recall) exec "$tool" recall t/T --where ".T." ;;
    index | index-new) exec "$tool" index t/T BOTH "STR(AMT, 10, 2) + ID" ;;
    reindex) exec "$tool" reindex t/T ;;
    pack) exec "$tool" pack t/T ;;
    compact) exec "$tool" compact t/T ;;
    esac
}

fresh() { rm -rf t; cp -r "$from" t; }

printf '%-8s %7s %7s %7s %7s %9s\n' verb before after wrong journal "run (s)"
total_wrong=0
for verb in "$@"; do
    from=base
    [ "$verb" = index-new ] && from=bare
    fresh
    state > before.csv
    start=$(date +%s.%N)
    (verb_run "$verb") > /dev/null
    took=$(echo "$(date +%s.%N) - $start" | bc)
    state > after.csv
    before_n=0 after_n=0 wrong=0 journals=0 k=0
    while [ "$k" -lt "$kills" ]; do
        fresh
        delay=$(python3 -c "import random; print('%.3f' % (random.random() * $took))")
        (verb_run "$verb") > /dev/null 2>&1 &
        pid=$!
        sleep "$delay"
        kill -9 "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        [ -e t/T.JNL ] && journals=$((journals + 1))
        if ! "$tool" check t/T > check.out 2> check.err; then
            wrong=$((wrong + 1))
            echo "  $verb kill $k after ${delay}s: check failed:" >&2
            cat check.out check.err >&2
        elif state > now.csv && cmp -s now.csv before.csv; then
            before_n=$((before_n + 1))
        elif cmp -s now.csv after.csv; then
            after_n=$((after_n + 1))
        else
            wrong=$((wrong + 1))
            echo "  $verb kill $k after ${delay}s: neither before nor after" >&2
        fi
        [ -e t/T.JNL ] && { wrong=$((wrong + 1)); echo "  $verb: a journal stayed" >&2; }
        k=$((k + 1))
    done
    total_wrong=$((total_wrong + wrong))
    printf '%-8s %7d %7d %7d %7d %9.2f\n' "$verb" "$before_n" "$after_n" "$wrong" "$journals" "$took"
done
[ "$total_wrong" -eq 0 ]
