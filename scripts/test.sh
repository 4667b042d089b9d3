#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: the core
# natively, the same tests and the Win32 pieces under Wine, then the real exe
# end to end, plus fault injection and fuzzing of the log writer. Exits
# non-zero on any failure.
#
# The Wine stages run the 32-bit exe wherever 32-bit code runs, natively or
# under qemu-i386 (and the end-to-end suite once more on the 64-bit exe),
# else the 64-bit exe in a 64-bit prefix; scripts/wine-arch.sh tells which.
# QUORVEL_FORCE_WIN64=1 takes the 64-bit path anywhere; QUORVEL_NO_EMULATION=1
# skips the emulated one.
#
# QUORVEL_LONG=1 adds the long runs: 200 kills of a writer whose log is held
# open, two instances x 500 scans, and a 4.5 GiB log prepended by the Windows
# writer under Wine (needs about 10 GB of free disk).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh || exit 1
source scripts/wine-arch.sh
arch=$QUORVEL_WINE_ARCH
other=$([ "$arch" = win32 ] && echo win64 || echo win32)
echo "== Wine stages will run build/$arch/Quorvel.exe ($QUORVEL_WINE_WHY)"
scripts/build.sh || exit 1

status=0
summary=("exe under test: build/$arch/Quorvel.exe ($QUORVEL_WINE_WHY)")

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

# The exe and zip of the other build are checked from outside; nothing of it
# runs here.
echo "== Static checks of build/$other (format, imports, resources, zip)"
ctest --test-dir "build/$other/tests/static" --output-on-failure 2>&1 | tee "build/$other-static.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
summary+=("static: build/$other: $(count_line "build/$other-static.log")")

# The end-to-end suite on build/ARCH in the current prefix, as stage NAME.
e2e_stage() { # name, arch
    local name=$1 build="build/$2" log="build/$1-tests.log"
    echo "== End-to-end tests of $build/Quorvel.exe under Wine"
    python3 tests/e2e/run_e2e.py --build "$build" --prefix "$WINEPREFIX" --out "build/$name" 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    summary+=("$(printf '%-7s' "$name:") $(grep -E '^e2e:' "$log" | tail -n 1)")
}

# The prefix of a word size: created once, then its server and a display.
wine_begin() { # arch
    export QUORVEL_WINE_ARCH=$1
    export WINEPREFIX=$root/build/$([ "$1" = win32 ] && echo wineprefix || echo wineprefix64)
    source scripts/wine-env.sh
    if ! quorvel_prefix_init; then
        echo "cannot create the $1 Wine prefix $WINEPREFIX"
        return 1
    fi
}

echo "== Windows tests under Wine ($arch)"
if wine_begin "$arch"; then
    cleanup() {
        quorvel_server_stop
        quorvel_xvfb_stop
    }
    trap cleanup EXIT
    quorvel_xvfb_start
    quorvel_server_start
    ctest --preset "$arch" 2>&1 | tee "build/$arch-tests.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    summary+=("wine:   $(count_line "build/$arch-tests.log")")
    cleanup
    trap - EXIT

    # Under emulation a kill costs three times as much (each writer and each
    # recovery is a new emulated process), so fewer kills fit the budget;
    # the 200 native kills above run the same writer.
    kills=200 held_kills=30
    if [ -n "$long" ]; then
        held_kills=200
    elif [ "$QUORVEL_WINE_EMULATED" = 1 ]; then
        kills=50 held_kills=15
    fi
    echo "== The log writer killed at random under Wine"
    run_stage killw python3 tests/stress/kill_test.py --tool "build/$arch/tests/stress/log_tool.exe" \
        --wine "$WINEPREFIX" --kills "$kills" --folder build/stress/wine
    run_stage killh python3 tests/stress/kill_test.py --tool "build/$arch/tests/stress/log_tool.exe" \
        --wine "$WINEPREFIX" --kills "$held_kills" --hold --folder build/stress/held
    if [ -n "$long" ]; then
        echo "== A 4.5 GiB log prepended by the Windows writer under Wine"
        run_stage huge python3 tests/stress/huge_log_test.py --tool "build/$arch/tests/stress/log_tool.exe" \
            --wine "$WINEPREFIX" --folder build/stress/huge
    fi

    e2e_stage e2e "$arch"
else
    status=1
    summary+=("wine:   FAILED: no $arch Wine prefix, no Wine stage ran")
fi

# Where the 32-bit exe is the one under test, the 64-bit path runs end to end
# too, so that it cannot rot.
if [ "$arch" = win32 ]; then
    if wine_begin win64; then
        e2e_stage e2e64 win64
    else
        status=1
        summary+=("e2e64:  FAILED: no win64 Wine prefix")
    fi
fi

echo
echo "== Summary"
printf '%s\n' "${summary[@]}"
[ "$status" -eq 0 ] && echo "ALL TESTS PASSED" || echo "SOME TESTS FAILED"
exit "$status"
