#!/bin/sh
# Fails when a file of the index layer includes the header of a floor above
# its own, or when a file of engine/index/ belongs to no floor. The floors,
# from the lowest up, with their headers and code (index4.h gathers them):
#
#   1 file         i4file.h                 i4file.cpp i4cache.cpp
#   2 blocks       b4block.h                b4block.cpp b4change.cpp b4build.cpp
#   3 tags         t4tag.h                  t4init.cpp t4seek.cpp t4add.cpp
#   4 index files  i4open.h                 i4open.cpp
#   5 building     reindex4.h r4internal.h  r4build.cpp i4reindex.cpp
#   6 checking     t4check.h                t4check.cpp
#   7 public face  index4.h
#
# No file of the layer includes engine4.h or anything of engine/table/.
# Run by ctest (Layers.IndexFloors).
set -eu
cd "$(dirname "$0")/../engine/index"
floor_of() {
    case "$1" in
    i4file.h | i4file.cpp | i4cache.cpp) echo 1 ;;
    b4block.h | b4block.cpp | b4change.cpp | b4build.cpp) echo 2 ;;
    t4tag.h | t4init.cpp | t4seek.cpp | t4add.cpp) echo 3 ;;
    i4open.h | i4open.cpp) echo 4 ;;
    reindex4.h | r4internal.h | r4build.cpp | i4reindex.cpp) echo 5 ;;
    t4check.h | t4check.cpp) echo 6 ;;
    index4.h) echo 7 ;;
    *) echo 0 ;;
    esac
}
status=0
for f in *.h *.cpp; do
    own=$(floor_of "$f")
    if [ "$own" -eq 0 ]; then
        echo "$f belongs to no floor of the index layer (scripts/check-floors.sh)"
        status=1
        continue
    fi
    for inc in $(sed -n 's|^#include "engine/\(.*\)"|\1|p' "$f"); do
        case "$inc" in
        engine4.h | table/*)
            echo "$f includes $inc, above the index layer"
            status=1
            ;;
        index/*)
            theirs=$(floor_of "${inc#index/}")
            if [ "$theirs" -gt "$own" ]; then
                echo "$f (floor $own) includes $inc (floor $theirs)"
                status=1
            fi
            ;;
        esac
    done
done
[ "$status" -eq 0 ] && echo "every file of engine/index includes only its floor and those below"
exit "$status"
