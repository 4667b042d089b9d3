#!/usr/bin/env bash
# Builds the native core and tests, and the 32-bit Windows exe and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
echo "Built: $PWD/build/win32/Quorvel.exe (native tests in build/native, Windows tests in build/win32/tests)"
