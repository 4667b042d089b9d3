#!/usr/bin/env bash
# Builds the native core and tests, the 32-bit and the 64-bit Windows exe
# with their tests, and the portable zip of each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
for arch in win32 win64; do
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch" -j"$jobs"
    cmake --build --preset "$arch" --target package >/dev/null
done
echo "Built: $PWD/build/win32/Quorvel.exe and $PWD/build/win64/Quorvel.exe, zipped beside them"
echo "       (native tests in build/native, Windows tests in build/win32/tests and build/win64/tests)"
