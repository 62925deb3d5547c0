#!/bin/sh
# Fails when a static library uses a symbol that only a library above it
# defines: the calls between the layers must point down. The arguments are
# the archives from the lowest layer up, each as NAME=PATH. For each archive,
# every symbol its objects leave undefined (nm -u) must be defined in that
# archive or one below it, or in none of them (the C and C++ libraries, the
# reporting calls each program supplies). Weak definitions (inline functions,
# templates) are left out: every user emits its own. Run by ctest
# (Layers.CallsPointDown) with the engine's layers and the window library:
#   sh scripts/check-layers.sh platform=... engine_base=... engine_data=... ...
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NM=${NM:-nm}
n=0
for arg in "$@"; do
    name=${arg%%=*}
    path=${arg#*=}
    n=$((n + 1))
    echo "$name" > "$work/name.$n"
    # Strong definitions: every type letter but U (undefined), w/W/v/V (weak)
    # and u (unique, a weak form).
    "$NM" --defined-only -g "$path" 2>/dev/null |
        awk 'NF >= 3 && $2 !~ /^[wWvVu]$/ { print $3 }' | sort -u > "$work/def.$n"
    "$NM" -u "$path" 2>/dev/null | awk '$1 == "U" { print $2 }' | sort -u > "$work/use.$n"
done
status=0
i=1
while [ "$i" -le "$n" ]; do
    # What this layer and those below define.
    : > "$work/below"
    j=1
    while [ "$j" -le "$i" ]; do
        cat "$work/def.$j" >> "$work/below"
        j=$((j + 1))
    done
    sort -u "$work/below" -o "$work/below"
    comm -23 "$work/use.$i" "$work/below" > "$work/open"
    j=$((i + 1))
    while [ "$j" -le "$n" ]; do
        comm -12 "$work/open" "$work/def.$j" > "$work/up"
        if [ -s "$work/up" ]; then
            status=1
            echo "$(cat "$work/name.$i") uses what only $(cat "$work/name.$j") above it defines:"
            c++filt < "$work/up" 2>/dev/null | sed 's/^/    /' || sed 's/^/    /' "$work/up"
        fi
        j=$((j + 1))
    done
    i=$((i + 1))
done
[ "$status" -eq 0 ] && echo "calls point down in $n libraries"
exit "$status"
