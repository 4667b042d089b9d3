#!/usr/bin/env python3
"""End-to-end tests of Quorvel.exe under Wine. Each case runs in a fresh
folder; cases run on a few workers, each with its own copy of the Wine prefix
and an Xvfb display, wineserver and desktop kept from case to case while
the cases pass (the programs a case started end with it).

    run_e2e.py --build build/win32 --prefix build/wineprefix --out build/e2e [-k NAME] [--workers N]
               [--repeat N] [--load] [--fresh-prefix] [--report QUORVEL_REPORT]

--repeat runs the suite N times in a row; --load keeps every core busy
meanwhile; --fresh-prefix makes each round's prefix anew and drops the page
cache first, as on a machine that has run nothing yet.
"""

import argparse
import concurrent.futures
import contextlib
import os
import shutil
import subprocess
import sys
import time
import traceback

import cases_board
import cases_disk
import cases_planting
import cases_window
from quorvel_session import CheckFailed, Desk, Session, measure_disk
from wine_server import pe_arch

CASE_MODULES = [cases_window, cases_disk, cases_board, cases_planting]


def cases_named(prefix):
    """The cases of every module, by name without `prefix`, in their order."""
    return {name[len(prefix):]: fn for module in CASE_MODULES for name, fn in vars(module).items()
            if name.startswith(prefix) and callable(fn)}


CASES = cases_named("case_")
# Cases too long for every run: run with -k NAME or QUORVEL_LONG=1.
LONG_CASES = cases_named("long_case_")


def run_case(name, args, worker_prefix, desk):
    case = CASES.get(name) or LONG_CASES[name]
    folder = os.path.join(args.out, "cases", name)
    session = Session(args.build, worker_prefix, folder, os.path.join(args.out, "screenshots"), desk)
    session.report = args.report
    started = time.time()
    passed = False
    try:
        session.open()
        case(session)
        passed = True
        return name, True, time.time() - started, ""
    except Exception as error:  # a failed case reports and the others go on
        detail = str(error) if isinstance(error, CheckFailed) else traceback.format_exc()
        try:
            session.screenshot(f"failed-{name}.png")
        except Exception:
            pass
        return name, False, time.time() - started, detail
    finally:
        session.close(keep_desk=passed)


def run_round(names, args, base_prefix):
    """Runs the cases once on a few workers, each with its own prefix and a
    desk kept from case to case; returns [(name, passed)]."""
    prefixes = []
    desks = {}
    for i in range(min(args.workers, len(names))):
        copy = os.path.join(args.out, f"prefix-{i}")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(base_prefix, copy, symlinks=True)
        prefixes.append(copy)
        desks[copy] = Desk(os.path.join(args.out, f"desk-{i}"))

    results = []
    free = list(prefixes)
    with concurrent.futures.ThreadPoolExecutor(len(prefixes)) as pool:
        pending = {}
        queue = list(names)
        while queue or pending:
            while queue and free:
                prefix = free.pop()
                name = queue.pop(0)
                pending[pool.submit(run_case, name, args, prefix, desks[prefix])] = prefix
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                free.append(pending.pop(future))
                name, ok, seconds, detail = future.result()
                results.append((name, ok))
                print(f"{'PASS' if ok else 'FAIL'} {name} ({seconds:.1f} s)", flush=True)
                if detail:
                    print("    " + detail.replace("\n", "\n    "), flush=True)
    for prefix in prefixes:
        desks[prefix].close()
        shutil.rmtree(desks[prefix].folder, ignore_errors=True)
        shutil.rmtree(prefix, ignore_errors=True)
    return results


def fresh_prefix(args, round_number):
    """A new prefix for this round, made as the test command makes one, after
    the page cache is dropped (where this machine allows it)."""
    prefix = os.path.join(args.out, f"fresh-prefix-{round_number}")
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["sync"], check=True)
    try:
        with open("/proc/sys/vm/drop_caches", "w") as caches:
            caches.write("3\n")
    except OSError as error:
        print(f"    (the page cache could not be dropped: {error})")
    scripts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts")
    env = dict(os.environ, WINEPREFIX=prefix, QUORVEL_WINE_ARCH=pe_arch(os.path.join(args.build, "Quorvel.exe")))
    subprocess.run(["bash", "-c", f'source "{scripts}/wine-env.sh" && quorvel_prefix_init'], env=env, check=True)
    return prefix


@contextlib.contextmanager
def busy_cores(enabled):
    """Keeps every core busy while the suite runs, when asked to."""
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() if enabled else 0)]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--fresh-prefix", action="store_true")
    parser.add_argument("-k", dest="only", action="append")
    parser.add_argument("--report", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                                         "build", "native", "quorvel-report"),
                        help="the native quorvel-report that serves the board (build/native's by default)")
    args = parser.parse_args()
    args.report = os.path.abspath(args.report)
    args.build = os.path.abspath(args.build)
    args.out = os.path.abspath(args.out)
    names = [n for n in CASES if not args.only or any(k in n for k in args.only)]
    names += [n for n in LONG_CASES if os.environ.get("QUORVEL_LONG") or any(k == n for k in args.only or [])]

    os.makedirs(args.out, exist_ok=True)
    print(f"(this disk writes and flushes {measure_disk(args.out) / 1e6:.0f} MB/s)", flush=True)
    results = []
    with busy_cores(args.load):
        for round_number in range(1, args.repeat + 1):
            if args.repeat > 1:
                print(f"== round {round_number} of {args.repeat}" + (", every core busy" if args.load else ""),
                      flush=True)
            base = fresh_prefix(args, round_number) if args.fresh_prefix else args.prefix
            started = time.time()
            round_results = run_round(names, args, base)
            results += round_results
            if args.fresh_prefix:
                shutil.rmtree(base, ignore_errors=True)
            if args.repeat > 1:
                failed = len([n for n, ok in round_results if not ok])
                print(f"round {round_number}: {len(round_results) - failed} passed, {failed} failed "
                      f"({time.time() - started:.0f} s)", flush=True)
    failed = [n for n, ok in results if not ok]
    rounds = f" in {args.repeat} rounds" if args.repeat > 1 else ""
    print(f"e2e: {len(results) - len(failed)} passed, {len(failed)} failed out of {len(results)}{rounds}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
