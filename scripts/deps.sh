#!/bin/sh
# Makes sure that what the build and the tests need is on this Debian machine.
# As root it installs whatever is missing with apt-get; otherwise it prints the
# exact command to run and fails.
set -eu
need="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libncurses-dev ncurses-term tmux python3 python3-dbfread python3-dbf libdbd-xbase-perl
perl clang clang-format libclang-rt-14-dev jq libsqlite3-dev sqlite3
doxygen"
missing=""
for p in $need; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null || true
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing >/dev/null
else
    echo "missing packages:$missing" >&2
    echo "run as root:  apt-get install -y$missing" >&2
    exit 1
fi
