#!/usr/bin/env bash
# Builds two commits of the sources and holds every program's output to the
# same bytes on the same inputs, under a clock that stands still: the
# station's log and setting (its portable core, driven by
# scripts/station_script.cpp), the report's CSV and workbook, the board's
# page, and the served board's views (scripts/same_outputs.py names what
# changes from run to run and is left out).
#
#   scripts/same-outputs.sh BEFORE [AFTER]     AFTER is HEAD unless given
#
# Needs the build packages and libfaketime (apt-get install faketime).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
before=$1
after=${2:-HEAD}
work=$root/build/same-outputs
command -v faketime >/dev/null || { echo "needs faketime: apt-get install faketime" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
for side in before after; do
    rev=$([ "$side" = before ] && echo "$before" || echo "$after")
    tree=$work/$side/tree
    mkdir -p "$tree"
    git archive "$rev" | tar -x -C "$tree"
    echo "== $side: $(git log -1 --format='%h %s' "$rev" | cut -c1-72)"
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_UNIT_TESTS=OFF >/dev/null
    cmake --build "$tree/build" --target quorvel-report -j"$(nproc)" >/dev/null
    cp "$tree/build/quorvel-report" "$work/$side/"
    # The station's portable core as it is in that tree: every source of its
    # folders but the Windows ones and the entry points.
    mapfile -t core < <(cd "$tree" && find app scan eventlog settings common base os -name '*.cpp' \
        ! -name '*win32*' ! -name 'main*' 2>/dev/null | sort)
    # Each tree drives its core with its own script where it has one: the
    # scans are the same, but the front end it stands in for is that tree's.
    script=$tree/scripts/station_script.cpp
    [ -f "$script" ] || script=$root/scripts/station_script.cpp
    (cd "$tree" && g++ -std=c++20 -O1 -I. "${core[@]}" "$script" \
        -o "$work/$side/station_script" -pthread)
done
python3 scripts/same_outputs.py "$work/before" "$work/after"
