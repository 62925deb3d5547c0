#!/bin/sh
# Fails, naming the files, when a C++ source of the project is not formatted
# as .clang-format says. Run by ctest (Style.ClangFormat) and by hand:
#   sh scripts/check-format.sh          # check
#   sh scripts/check-format.sh --fix    # format in place
set -eu
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
else
    files=$(find platform engine winlib recaster flagflip argsieve dbftool tests bench \
            -name '*.cpp' -o -name '*.h')
fi
if [ "${1:-}" = "--fix" ]; then
    echo "$files" | xargs clang-format -i
    exit 0
fi
bad=""
for f in $files; do
    [ -f "$f" ] || continue
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad="$bad $f"; fi
done
if [ -n "$bad" ]; then
    echo "not formatted (run: sh scripts/check-format.sh --fix):" >&2
    for f in $bad; do echo "  $f" >&2; done
    exit 1
fi
