#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the core
# natively, the same tests and the Win32 pieces under Wine, then the real exe
# end to end. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

status=0
summary=()

count_line() { grep -E 'tests passed|tests failed out of' "$1" | tail -n 1; }

echo "== Native tests"
ctest --preset native -j"$(nproc)" 2>&1 | tee build/native-tests.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
summary+=("native: $(count_line build/native-tests.log)")

echo "== Windows tests under Wine"
export WINEPREFIX=$root/build/wineprefix
source scripts/wine-env.sh
quorvel_prefix_init
cleanup() {
    WINEPREFIX=$root/build/wineprefix quorvel_server_stop
    quorvel_xvfb_stop
}
trap cleanup EXIT
quorvel_xvfb_start
quorvel_server_start
ctest --preset win32 2>&1 | tee build/win32-tests.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
summary+=("wine:   $(count_line build/win32-tests.log)")
cleanup
trap - EXIT

echo "== End-to-end tests of Quorvel.exe under Wine"
python3 tests/e2e/run_e2e.py --build build/win32 --prefix "$WINEPREFIX" --out build/e2e 2>&1 |
    tee build/e2e-tests.log
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
summary+=("e2e:    $(grep -E '^e2e:' build/e2e-tests.log | tail -n 1)")

echo
echo "== Summary"
printf '%s\n' "${summary[@]}"
[ "$status" -eq 0 ] && echo "ALL TESTS PASSED" || echo "SOME TESTS FAILED"
exit "$status"
