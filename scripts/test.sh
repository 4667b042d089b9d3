#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: the core
# natively, the same tests and the Win32 pieces under Wine, then the real exe
# end to end, plus fault injection and fuzzing of the log writer, the floor
# board in a browser and the report's Debian package. Exits non-zero on any
# failure.
#
# What building needs is installed first; the rest (Wine, the virtual
# display, the browser, the spreadsheet) installs while the build runs.
#
# The Wine stages run the 32-bit exe wherever 32-bit code runs, natively or
# under qemu-i386 (and the end-to-end suite once more on the 64-bit exe),
# else the 64-bit exe in a 64-bit prefix; scripts/wine-arch.sh tells which.
# QUORVEL_FORCE_WIN64=1 takes the 64-bit path anywhere; QUORVEL_NO_EMULATION=1
# skips the emulated one.
#
# The native stages and the native kill test run beside the Wine unit stages;
# the end-to-end suites follow these, beside what is left of the native ones.
# Every wait in them is for a condition the window shows, so a busy machine
# makes them slower, never red.
#
# QUORVEL_LONG=1 adds the long runs: 200 kills of a writer whose log is held
# open, two instances x 500 scans, a 4.5 GiB log prepended and 1 GB of
# waiting lines folded by the Windows writer under Wine (needs about 10 GB of
# free disk), and a disk that stays full for 10 minutes under the exe.
# QUORVEL_E2E_REPEAT=N runs each end-to-end suite N times in a row, every
# round in a fresh Wine prefix with the page cache dropped, while every core
# is kept busy: the proof that the suite holds on a loaded machine.
set -uo pipefail
cd "$(dirname "$0")/.."
# The Python checks' shared modules, in their one home.
export PYTHONPATH="$PWD/tests/support${PYTHONPATH:+:$PYTHONPATH}"
root=$PWD
started=$SECONDS
mkdir -p build

scripts/install-deps.sh build || exit 1
# Which Windows build the Wine stages will run is known only once Wine is
# installed; the 32-bit one, unless the 64-bit one is asked for or nothing
# can run 32-bit code, is built with its unit tests now, and the other one
# with what is checked from outside.
likely_arch=win32
if [ -n "${QUORVEL_FORCE_WIN64:-}" ] || { [ -n "${QUORVEL_NO_EMULATION:-}" ] && ! scripts/host-runs-32bit; }; then
    likely_arch=win64
fi
# Builds targets of a preset, its output in build/PRESET-build.log.
preset_build() { # preset, target...
    local preset=$1
    shift
    { cmake --preset "$preset" && cmake --build --preset "$preset" --target "$@" -j"$(nproc)"; } \
        >"build/$preset-build.log" 2>&1 || {
        echo "the $preset build failed (build/$preset-build.log)"
        return 1
    }
}
# The optimised and the fuzzing builds are needed by the native stages
# alone, so the Wine stages begin once the programs and their tests are
# built. Those builds start with them, at the lowest priority: the main
# build leaves a core idle for minutes (its configure steps, links and
# zips each take one), which they fill, and they take their full share
# once it is done. Each build leaves its exit code in a file of its own,
# and the stages that need only the optimised build begin while the
# fuzzing one goes on.
rm -f build/built-main build/built-bench build/built-fuzz
build_main() { # arch
    scripts/build.sh "$1"
    local code=$?
    echo "$code" >build/built-main
    return "$code"
}
build_extras() {
    preset_build bench core_tests quorvel-report board_refresh log_tool
    local code=$?
    echo "$code" >build/built-bench
    [ "$code" -eq 0 ] && preset_build fuzz scan_fuzz interval_fuzz name_fuzz
    code=$?
    echo "$code" >build/built-fuzz
}
# Waits for a build's file; its exit code.
wait_for_build() { # file
    until [ -s "$1" ]; do sleep 1; done
    return "$(cat "$1")"
}
build_began=$SECONDS
build_main "$likely_arch" >build/build.log 2>&1 &
build_pid=$!
# A process group of its own (job control on for this one start), so that
# every compiler it starts later takes the priority given to it.
set -m
build_extras >build/extras-build.log 2>&1 &
extras_pid=$!
set +m
trap 'kill -- -"$extras_pid" 2>/dev/null' EXIT
# Only where the priority can be given back: without that, the builds would
# wait for every core to fall idle.
if (renice -n 1 -p "$BASHPID" && renice -n 0 -p "$BASHPID") >/dev/null 2>&1; then
    renice -n 19 -g "$extras_pid" >/dev/null
fi
scripts/install-deps.sh run
install_code=$?
installed=$SECONDS
wait_for_build build/built-main
build_code=$?
built=$SECONDS
# Its full share from now on, where this user may raise a priority again.
renice -n 0 -g "$extras_pid" >/dev/null 2>&1
cat build/build.log
if [ "$install_code" -ne 0 ] || [ "$build_code" -ne 0 ]; then
    kill -- -"$extras_pid" 2>/dev/null
    echo "$([ "$install_code" -ne 0 ] && echo "the install failed")$([ "$build_code" -ne 0 ] && echo " the build failed (build/build.log)")"
    exit 1
fi
source scripts/wine-arch.sh
arch=$QUORVEL_WINE_ARCH
other=$([ "$arch" = win32 ] && echo win64 || echo win32)
if [ "$arch" != "$likely_arch" ]; then
    echo "== Building the unit tests of build/$arch"
    scripts/build.sh "$arch" >>build/build.log 2>&1 || {
        echo "the build failed (build/build.log)"
        exit 1
    }
fi
echo "== Wine stages will run build/$arch/Quorvel.exe ($QUORVEL_WINE_WHY)"
long=${QUORVEL_LONG:-}
summary_dir=build/summary
rm -rf "$summary_dir"
mkdir -p "$summary_dir"

# Each stage leaves its summary line (with its time) and its result in
# build/summary, so stages may run in a block of their own in the background.
record() { # block, name, line, exit code
    printf '%-7s %s (%d s, CPU %d s)\n' "$2:" "$3" "$stage_seconds" "$stage_cpu" >>"$summary_dir/$1.txt"
    [ "$4" -eq 0 ] || echo "$2" >>"$summary_dir/failed"
}
# The CPU seconds, user and system, of the finished children of this shell:
# a stage's are the difference across it, as each block is a shell of its own.
# `times` in this shell itself: a command substitution is a new shell,
# whose children are none.
children_cpu() { # variable
    local file="build/times-$BASHPID"
    times >"$file"
    printf -v "$1" '%s' "$(tail -n 1 "$file" | awk '{ t = 0; for (i = 1; i <= NF; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }')"
    rm -f "$file"
}
stage_cpu=0
count_line() { grep -E 'tests passed|tests failed out of' "$1" | tail -n 1; }
run_stage() { # block, name, command...: runs a stage, records its last line
    local block=$1 name=$2 log="build/stage-$2.log" from=$SECONDS cpu
    children_cpu cpu
    shift 2
    "$@" >"$log" 2>&1
    local code=$?
    cat "$log"
    stage_seconds=$((SECONDS - from))
    children_cpu stage_cpu
    stage_cpu=$((stage_cpu - cpu))
    record "$block" "$name" "$(tail -n 1 "$log")" "$code"
}
run_ctest() { # block, name, ctest arguments...
    local block=$1 name=$2 log="build/stage-$2.log" from=$SECONDS cpu
    children_cpu cpu
    shift 2
    ctest "$@" >"$log" 2>&1
    local code=$?
    cat "$log"
    stage_seconds=$((SECONDS - from))
    children_cpu stage_cpu
    stage_cpu=$((stage_cpu - cpu))
    record "$block" "$name" "$(count_line "$log")" "$code"
}

native_block() {
    echo "== Native tests"
    run_ctest native native --preset native -j"$(nproc)"

    if ! wait_for_build build/built-bench; then
        cat build/extras-build.log
        stage_seconds=0
        record native extras "FAILED: the optimised build (build/extras-build.log)" 1
        return
    fi
    # The stages of the optimised build that mostly wait (for what the board
    # shows, for Prometheus and Alertmanager, for a file system that fails)
    # run beside the ones that compute, each with its output in a file of
    # its own.
    local waiting_pids=()
    echo "== The served board over stations' shares that hang, crawl, fail or vanish (release build)" >build/shares-block.log
    run_stage native shares python3 tests/system/report/board_shares.py build/bench/quorvel-report \
        --out build/shares >>build/shares-block.log 2>&1 &
    waiting_pids+=($!)

    echo "== The served board behind TLS and a password, by curl and Prometheus (release build)" >build/tls-block.log
    run_stage native tls python3 tests/system/report/board_tls.py build/bench/quorvel-report \
        --out build/tls >>build/tls-block.log 2>&1 &
    waiting_pids+=($!)

    echo "== The report's Debian package (release build), and as its documentation installs it" >build/deb-block.log
    run_stage native deb bash -c "rm -f build/bench/quorvel-report_*.deb &&
        cmake --build --preset bench --target package >/dev/null &&
        python3 tests/system/static/check_deb.py build/bench/quorvel-report_*.deb &&
        python3 tests/system/static/check_deb_installed.py build/bench/quorvel-report_*.deb docs/*.md" \
        >>build/deb-block.log 2>&1 &
    waiting_pids+=($!)

    echo "== The history store killed, damaged, on a full disk and of an older layout; its page in Chromium (release build)" \
        >build/history-block.log
    { run_stage native hfaults python3 tests/system/report/history_faults.py build/bench/quorvel-report &&
        run_stage native hpage python3 tests/system/report/history_browser.py build/bench/quorvel-report \
            --out build/history; } >>build/history-block.log 2>&1 &
    waiting_pids+=($!)

    echo "== The log writer on a disk that fails one call at a time, before and after its effect (release build)" \
        >build/faults-block.log
    run_stage native faults python3 tests/system/stress/io_error_test.py --tool build/bench/tests/stress/log_tool \
        --folder build/stress/faults >>build/faults-block.log 2>&1 &
    waiting_pids+=($!)

    echo "== Native tests under valgrind (optimised, no sanitizers)"
    # Brief: the test program names only failures, so whatever valgrind finds stays in view.
    run_stage native memchk valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite -q \
        build/bench/tests/core_tests --gtest_brief=1

    echo "== The history store against the logs, differentially, over a floor's files as they change (release build)"
    run_stage native history python3 tests/system/report/history_check.py build/bench/quorvel-report --stations 8

    echo "== The board at a plant's scale: 1,000 stations, a quiet refresh against the plain pass (release build)"
    run_stage native scale env PYTHONPATH="$PYTHONPATH:$PWD/bench" python3 tests/system/report/board_scale_check.py build/bench/bench/board_refresh --out build/scale

    echo "== Waiting lines of 4 and 64 MB folded in the same memory (release build)"
    run_stage native pending python3 tests/system/stress/big_pending_test.py --tool build/bench/tests/stress/log_tool \
        --folder build/stress/pending --sizes 4M,64M

    if wait_for_build build/built-fuzz; then
        fuzz_stages
    else
        stage_seconds=0
        record native extras "FAILED: the fuzzing build (build/extras-build.log)" 1
    fi
    wait "${waiting_pids[@]}"
    cat build/shares-block.log build/tls-block.log build/deb-block.log build/faults-block.log \
        build/history-block.log
}

fuzz_stages() {
    echo "== Fuzzing the verdict, the log line, the interval text and the floor's names (bounded)"
    # Bounded by inputs, not by time, so that a machine busy with the other
    # stages fuzzes as much as an idle one: about 20 s of one core each here
    # (some 40,000, 100,000 and 450 inputs a second). The long run fuzzes
    # each for 5 minutes, side by side, however many cores it gets.
    local -A fuzz_runs=([scan_fuzz]=800000 [interval_fuzz]=2000000 [name_fuzz]=9000)
    local target bound fuzz_pids=()
    for target in scan_fuzz interval_fuzz name_fuzz; do
        mkdir -p "build/fuzz/corpus-$target"
        bound=$([ -n "$long" ] && echo "-max_total_time=300" || echo "-runs=${fuzz_runs[$target]}")
        run_stage native "$target" bash -c "build/fuzz/tests/fuzz/$target $bound \
            build/fuzz/corpus-$target 2>&1 | grep -E '^Done|ERROR|SUMMARY'; exit \${PIPESTATUS[0]}" \
            >"build/fuzz-$target.out" 2>&1 &
        fuzz_pids+=($!)
    done
    wait "${fuzz_pids[@]}"
    cat build/fuzz-*.out
}

# The prefix of a word size: created once, then its server and a display.
wine_begin() { # arch [, prefix]
    export QUORVEL_WINE_ARCH=$1
    export WINEPREFIX=${2:-$root/build/$([ "$1" = win32 ] && echo wineprefix || echo wineprefix64)}
    source scripts/wine-env.sh
    if ! quorvel_prefix_init; then
        echo "cannot create the $1 Wine prefix $WINEPREFIX"
        return 1
    fi
}

wine_unit_block() {
    # The exe and zip of the other build are checked from outside; nothing of
    # it runs here.
    echo "== Static checks of build/$other (format, imports, resources, zip)"
    run_ctest wine static --test-dir "build/$other/tests/static"

    echo "== Windows tests under Wine ($arch)"
    local from=$SECONDS
    if ! wine_begin "$arch"; then
        stage_seconds=$((SECONDS - from))
        record wine wine "FAILED: no $arch Wine prefix, no Wine stage ran" 1
        return
    fi
    quorvel_xvfb_start
    quorvel_server_start
    run_ctest wine wine --preset "$arch" -j"$(nproc)"
    quorvel_server_stop
    quorvel_xvfb_stop

    [ "$arch" = win64 ] && two_pcs_stage wine
    if [ -n "$long" ]; then
        echo "== A 4.5 GiB log prepended by the Windows writer under Wine"
        run_stage wine huge python3 tests/system/stress/huge_log_test.py --tool "build/$arch/tests/stress/log_tool.exe" \
            --wine "$WINEPREFIX" --folder build/stress/huge
        echo "== 1 GB of waiting lines folded by the Windows writer under Wine"
        run_stage wine pending1g python3 tests/system/stress/big_pending_test.py --tool "build/$arch/tests/stress/log_tool.exe" \
            --wine "$WINEPREFIX" --folder build/stress/pending-wine --sizes 4M,1G
    fi
}

# The log writer killed under Wine, in a prefix of its own: each kill test
# starts and ends that prefix's server, so it runs beside the Windows tests
# and the end-to-end suites instead of before them.
wine_kill_block() {
    local from=$SECONDS kill_arch=$arch
    # Under emulation each writer and each recovery is a new emulated
    # process, some 13 s of a core here, and the kills would starve every
    # other stage: there the 64-bit writer is killed, the same Windows file
    # layer without the emulation, as two PCs' writers are, 100 and 20 times
    # (about a second of wall time and half a second of CPU a kill); the
    # long run kills the emulated one, 200 times each way.
    local kills=200 held_kills=30
    if [ -n "$long" ]; then
        held_kills=200
    elif [ "$QUORVEL_WINE_EMULATED" = 1 ]; then
        kill_arch=win64 kills=100 held_kills=20
    fi
    if ! wine_begin "$kill_arch" "$root/build/wineprefix-kills-$kill_arch"; then
        stage_seconds=$((SECONDS - from))
        record wine killw "FAILED: no $kill_arch Wine prefix for the kills" 1
        return
    fi
    echo "== The log writer killed at random under Wine ($kill_arch)"
    run_stage wine killw python3 tests/system/stress/kill_test.py --tool "build/$kill_arch/tests/stress/log_tool.exe" \
        --wine "$WINEPREFIX" --kills "$kills" --folder build/stress/wine
    run_stage wine killh python3 tests/system/stress/kill_test.py --tool "build/$kill_arch/tests/stress/log_tool.exe" \
        --wine "$WINEPREFIX" --kills "$held_kills" --hold --folder build/stress/held
}

# Two PCs running the station from one shared folder are two prefixes,
# each a server of its own; the 64-bit log tool runs on every host without
# emulation, in the 64-bit prefix.
two_pcs_stage() { # block
    echo "== Two PCs, and one folder by two drive letters, writing into it at once (under Wine)"
    run_stage "$1" twopcs python3 tests/system/stress/two_pcs_test.py --tool build/win64/tests/stress/log_tool.exe \
        --prefix "$WINEPREFIX" --folder build/stress/two-pcs
}

# The end-to-end suite on build/ARCH in the current prefix, as stage NAME.
e2e_stage() { # name, arch
    local name=$1 build="build/$2" log="build/$1-tests.log" from=$SECONDS proof=()
    [ -n "${QUORVEL_E2E_REPEAT:-}" ] && proof=(--repeat "$QUORVEL_E2E_REPEAT" --load --fresh-prefix)
    echo "== End-to-end tests of $build/Quorvel.exe under Wine"
    python3 tests/system/e2e/run_e2e.py --build "$build" --prefix "$WINEPREFIX" --out "${QUORVEL_SLOW_DISK:-build}/$name" \
        "${proof[@]}" 2>&1 |
        tee "$log"
    local code=${PIPESTATUS[0]}
    stage_seconds=$((SECONDS - from))
    record "$name" "$name" "$(grep -E '^e2e:' "$log" | tail -n 1)" "$code"
}

# Mostly waiting between kills: it runs beside both blocks.
# The optimised writer: a kill costs a start of it and of the recovery, which
# the sanitizers' build makes several times dearer on a machine the other
# stages keep busy.
kill_block() {
    echo "== The log writer killed at random (native, release build)"
    if ! wait_for_build build/built-bench; then
        stage_seconds=0
        record kill kill "FAILED: the optimised build (build/extras-build.log)" 1
        return
    fi
    run_stage kill kill python3 tests/system/stress/kill_test.py --tool build/bench/tests/stress/log_tool --kills 200 --syscalls \
        --folder build/stress/native
}

kill_block >build/kill-block.log 2>&1 &
kill_pid=$!
native_block >build/native-block.log 2>&1 &
native_pid=$!
e2e64_pid="" killw_pid=""
cleanup() {
    kill "$native_pid" "$kill_pid" "$build_pid" "$killw_pid" $e2e64_pid 2>/dev/null
    kill -- -"$extras_pid" 2>/dev/null
    quorvel_server_stop 2>/dev/null
    quorvel_xvfb_stop 2>/dev/null
    WINEPREFIX=$root/build/wineprefix-kills-$arch quorvel_server_stop 2>/dev/null
    WINEPREFIX=$root/build/wineprefix-kills-win64 quorvel_server_stop 2>/dev/null
}
trap cleanup EXIT
wine_kill_block >build/killw-block.log 2>&1 &
killw_pid=$!
wine_unit_block

# The end-to-end suites start while the last native stages run. Where the
# 32-bit exe is the one under test, the 64-bit path runs end to end too, so
# that it cannot rot: beside the first suite, its prefix made there, on
# displays and wineservers of its own.
if [ "$arch" = win32 ]; then
    (
        if wine_begin win64; then
            two_pcs_stage e2e64
            e2e_stage e2e64 win64
        else
            stage_seconds=0
            record e2e64 e2e64 "FAILED: no win64 Wine prefix" 1
        fi
    ) >build/e2e64-block.log 2>&1 &
    e2e64_pid=$!
fi
if wine_begin "$arch"; then
    e2e_stage e2e "$arch"
else
    stage_seconds=0
    record e2e e2e "FAILED: no $arch Wine prefix" 1
fi
echo "== Waiting for the native stages"
wait "$native_pid" "$kill_pid" "$build_pid" "$extras_pid" "$killw_pid"
cat build/native-block.log build/kill-block.log build/killw-block.log
if [ -n "$e2e64_pid" ]; then
    wait "$e2e64_pid"
    cat build/e2e64-block.log
fi
trap - EXIT

echo
echo "== Summary"
echo "exe under test: build/$arch/Quorvel.exe ($QUORVEL_WINE_WHY)"
echo "install: $((installed - started)) s, build: $((built - build_began)) s (beside the install from" \
    "$((build_began - started)) s on), all: $((SECONDS - started)) s"
cat "$summary_dir/native.txt" "$summary_dir/kill.txt" "$summary_dir/wine.txt" "$summary_dir/e2e.txt" \
    "$summary_dir/e2e64.txt" 2>/dev/null
if [ -e "$summary_dir/failed" ]; then
    echo "SOME TESTS FAILED: $(paste -sd, "$summary_dir/failed" | sed 's/,/, /g')"
    exit 1
fi
echo "ALL TESTS PASSED"
