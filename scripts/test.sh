#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the core
# natively, the same tests and the Win32 pieces under Wine, then the real exe
# end to end, plus fault injection and fuzzing of the log writer. Exits
# non-zero on any failure.
#
# QUORVEL_LONG=1 adds the long runs: 200 kills of a writer whose log is held
# open, two instances x 500 scans, and a 4.5 GiB log prepended by the 32-bit
# code under Wine (needs about 10 GB of free disk).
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

long=${QUORVEL_LONG:-}
run_stage() { # name, command...: runs a stage, records its last line
    local name=$1 log="build/stage-$1.log"
    shift
    "$@" 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    summary+=("$(printf '%-7s' "$name:") $(tail -n 1 "$log")")
}

echo "== Native tests under valgrind (optimised, no sanitizers)"
cmake --preset bench >/dev/null && cmake --build --preset bench --target core_tests -j"$(nproc)" >/dev/null 2>&1 ||
    status=1
run_stage memchk bash -c "valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite -q \
    build/bench/tests/core_tests --gtest_brief=1 2>&1 | tail -n 3; exit \${PIPESTATUS[0]}"

echo "== The log writer killed at random (native)"
run_stage kill python3 tests/stress/kill_test.py --tool build/native/tests/stress/log_tool --kills 200 \
    --folder build/stress/native

echo "== Fuzzing the verdict, the log line and the interval text (bounded)"
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$(nproc)" >/dev/null || status=1
fuzz_seconds=$([ -n "$long" ] && echo 300 || echo 20)
for target in scan_fuzz interval_fuzz; do
    mkdir -p "build/fuzz/corpus-$target"
    run_stage "$target" bash -c "build/fuzz/tests/fuzz/$target -max_total_time=$fuzz_seconds \
        build/fuzz/corpus-$target 2>&1 | grep -E '^Done|ERROR|SUMMARY'; exit \${PIPESTATUS[0]}"
done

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

echo "== The log writer killed at random under Wine"
run_stage killw python3 tests/stress/kill_test.py --tool build/win32/tests/stress/log_tool.exe \
    --wine "$WINEPREFIX" --kills 200 --folder build/stress/wine
run_stage killh python3 tests/stress/kill_test.py --tool build/win32/tests/stress/log_tool.exe \
    --wine "$WINEPREFIX" --kills "$([ -n "$long" ] && echo 200 || echo 30)" --hold --folder build/stress/held
if [ -n "$long" ]; then
    echo "== A 4.5 GiB log prepended by the 32-bit writer under Wine"
    run_stage huge python3 tests/stress/huge_log_test.py --tool build/win32/tests/stress/log_tool.exe \
        --wine "$WINEPREFIX" --folder build/stress/huge
fi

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
