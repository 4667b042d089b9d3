#!/usr/bin/env bash
# Builds the native core and tests, the 32-bit and the 64-bit Windows exe
# with their tests, and the portable zip of each.
#
#   build.sh [win32|win64]
#
# Given a word size, only that Windows build gets its unit tests, as they
# run on this host; the other one builds what is checked from outside: its
# exes, its zips and the end-to-end helpers.
set -euo pipefail
cd "$(dirname "$0")/.."
tested=${1:-}
case "$tested" in
"" | win32 | win64) ;;
*)
    echo "usage: build.sh [win32|win64]" >&2
    exit 2
    ;;
esac
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
for arch in win32 win64; do
    unit_tests=$([ -z "$tested" ] || [ "$arch" = "$tested" ] && echo ON || echo OFF)
    cmake --preset "$arch" -DQUORVEL_UNIT_TESTS="$unit_tests" >/dev/null
    cmake --build --preset "$arch" -j"$jobs"
    cmake --build --preset "$arch" --target package >/dev/null
done
echo "Built: $PWD/build/win32/Quorvel.exe and $PWD/build/win64/Quorvel.exe, zipped beside them"
echo "       (native tests in build/native, Windows tests in build/win32/tests and build/win64/tests)"
