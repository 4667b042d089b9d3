"""The disk's cases: a big log, a log held open or read-only, a full disk
(to its last block, and for long), the exit line at shutdown, scans into a
log of a gigabyte, and a kill on a nearly full disk."""

import contextlib
import json
import os
import random
import subprocess
import threading
import time

from case_common import CODE, VIEW_LOG, SHORT_INTERVAL, scan_and_wait
from quorvel_session import (EXIT_STARTS, INSPECT_STARTS, TIMESTAMP, WAIT_STARTS, CheckFailed,
                             disk_bytes_per_second, expect, expect_equal, fold_spacing)
from source_rules import seconds
from wine_server import prefix_processes

def case_big_log_survives(s):
    s.write_settings(SHORT_INTERVAL)
    old = random.Random(5).randbytes(1_000_001)  # odd length, not text
    with open(s.path("log.txt"), "wb") as f:
        f.write(old)
    s.start()
    scan_and_wait(s, CODE, ("", CODE, "1", "0"))
    line_bytes = len(f"1,{CODE},2020/01/01 00:00:00\n") * 2
    # The count shows once the line is durable beside the log; log.txt takes it within the lag.
    s.wait_for(lambda: os.path.getsize(s.path("log.txt")) == len(old) + line_bytes, "the line reaches log.txt",
               timeout=s.log_lag_limit(len(old)))
    with open(s.path("log.txt"), "rb") as f:
        raw = f.read()
    expect_equal("old 1 MB kept byte for byte after the new line", old, raw[line_bytes:])
    expect_equal("new line first", f"1,{CODE},", raw[:line_bytes].decode("utf-16-le")[:len(CODE) + 3])
    expect_equal("exit code", 0, s.exit())


def case_log_obstacles(s):
    """A log another program holds open, and a read-only log: the verdicts go
    on, the old log stays whole, and every kept line arrives once the obstacle
    is gone."""
    s.write_settings(SHORT_INTERVAL)
    old_lines = ["1,OLD,before"] * 2000  # about 50 KB
    with open(s.path("log.txt"), "wb") as f:
        f.write("".join(line + "\n" for line in old_lines).encode("utf-16-le"))
    s.start()
    # Held open by another program: the log cannot be replaced, only
    # rewritten in place from a complete journal.
    holder = s.background_wine(os.path.join(s.tools, "log_tool.exe"), "hold", "600", cwd=s.folder)
    scan_and_wait(s, "111", ("", "111", "1", "0"))
    s.expect_log(["1,111,T"] + old_lines)
    holder.kill()
    holder.wait()
    # Read-only: nothing is written over it; the line waits.
    os.chmod(s.path("log.txt"), 0o444)
    scan_and_wait(s, "111", ("", "111", "2", "0"))
    s.expect_log(["1,111,T"] + old_lines)
    os.chmod(s.path("log.txt"), 0o644)
    scan_and_wait(s, "111", ("", "111", "3", "0"))
    s.expect_log(["3,111,T", "2,111,T", "1,111,T"] + old_lines)
    expect_equal("exit code", 0, s.exit())


@contextlib.contextmanager
def small_disk(s, room):
    """Moves the program onto a file system of its own with `room` bytes
    beside the exe; yields its mount point, or None where this machine does
    not allow mounting one."""
    mount = os.path.join(s.folder, "small-disk")
    os.makedirs(mount)
    exe_bytes = os.path.getsize(s.path("Quorvel.exe"))
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={exe_bytes + room}", "tmpfs", mount],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("    (skipped: this machine does not allow mounting a small file system)")
        yield None
        return
    try:
        s.relocate("small-disk/line")
        yield mount
    finally:
        s.close_programs()
        subprocess.run(["umount", "-l", mount])


def case_disk_full(s):
    """The log's folder fills up: the old log stays whole, the verdicts go on,
    and the kept lines arrive once there is room again."""
    with small_disk(s, 2_000_000) as mount:
        if mount is None:
            return
        s.write_settings(SHORT_INTERVAL)
        old = ("1,OLD,before\n" * 8000).encode("utf-16-le")  # 200 KB
        with open(s.path("log.txt"), "wb") as f:
            f.write(old)
        s.start()
        scan_and_wait(s, "222", ("", "222", "1", "0"))
        s.expect_log(["1,222,T"] + ["1,OLD,before"] * 8000)
        filler = s.path("filler")
        with open(filler, "wb") as f:  # leave less room than a copy of the log needs
            free = os.statvfs(mount).f_bavail * os.statvfs(mount).f_frsize
            f.write(b"\0" * max(0, free - 100_000))
        scan_and_wait(s, "222", ("", "222", "2", "0"))
        scan_and_wait(s, "223", ("", "222", "2", "1"))
        expect_equal("log while the disk is full", ["1,222,T"] + ["1,OLD,before"] * 8000, s.log_lines())
        os.remove(filler)
        scan_and_wait(s, "222", ("", "222", "3", "1"))
        s.expect_log(["3,222,T", "error1 barcode difference,223,T", "2,222,T", "1,222,T"] + ["1,OLD,before"] * 8000)
        expect(not os.path.exists(s.path("log.txt.new")), "no temporary file left", "none", "log.txt.new")
        expect_equal("exit code", 0, s.exit())


def fill_to_the_last_block(path):
    """Fills the file system holding `path` until not one byte more fits."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        for size in (1 << 20, 4096, 1):
            with contextlib.suppress(OSError):
                while True:
                    os.write(fd, b"\0" * size)
    finally:
        os.close(fd)


def program_cpu_seconds(s):
    """The CPU time the Quorvel process of this session has used so far."""
    ticks = os.sysconf("SC_CLK_TCK")
    for pid in prefix_processes(s.env["WINEPREFIX"]):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"Quorvel.exe" not in f.read():
                    continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
    raise CheckFailed("the Quorvel process is not found")


def cpu_share(s, seconds):
    """The share of one core the program takes over `seconds`."""
    before = program_cpu_seconds(s)
    time.sleep(seconds)
    return (program_cpu_seconds(s) - before) / seconds


def title_says(s, waiting):
    title = "Quorvel" + (f" - log cannot be written: {waiting} line{'s' if waiting != 1 else ''} waiting"
                         if waiting else "")
    s.wait_for(lambda: s.info()["window"]["title"] == title, f"the title reads {title!r}",
               s.interval + s.bound(WAIT_STARTS) + LONGEST_APPEND_RETRY)


LONGEST_APPEND_RETRY = seconds("eventlog/writer/log_writer.cpp", "kLongestAppendRetry")
# A writer that tried without a pause would take a whole core.
MOST_CPU_WHILE_FULL = 0.2  # of a core, beyond what the program takes when idle
IDLE_WATCH_SECONDS = 3


def disk_full_to_the_last_block(s, full_seconds):
    with small_disk(s, 2_000_000) as mount:
        if mount is None:
            return
        s.write_settings(SHORT_INTERVAL)
        old = ["1,OLD,before"] * 8000  # 200 KB
        with open(s.path("log.txt"), "wb") as f:
            f.write("".join(line + "\n" for line in old).encode("utf-16-le"))
        s.start()
        scan_and_wait(s, "222", ("", "222", "1", "0"))
        s.expect_log(["1,222,T"] + old)
        idle = cpu_share(s, IDLE_WATCH_SECONDS)
        fill_to_the_last_block(s.path("filler"))
        scan_and_wait(s, "222", ("", "222", "2", "0"))
        title_says(s, 1)
        scan_and_wait(s, "223", ("", "222", "2", "1"))
        title_says(s, 2)
        full = cpu_share(s, full_seconds)
        print(f"    (CPU while the disk is full: {full:.1%} of a core, idle {idle:.1%})")
        expect(full <= idle + MOST_CPU_WHILE_FULL, "the program stays near idle while the disk is full",
               f"<= {idle + MOST_CPU_WHILE_FULL:.0%} of a core", f"{full:.1%}")
        expect_equal("log while the disk is full", ["1,222,T"] + old, s.log_lines())
        # View Log opens the log as it stands rather than wait for lines
        # that cannot be written.
        s.click(VIEW_LOG)
        s.wait_for(lambda: any("log" in line.lower() for line in s.window_titles()), "a viewer shows log.txt")
        os.remove(s.path("filler"))
        s.expect_log(["error1 barcode difference,223,T", "2,222,T", "1,222,T"] + old,
                     s.log_lag_limit() + LONGEST_APPEND_RETRY)
        title_says(s, 0)
        expect_equal("exit code", 0, s.exit())


def case_disk_full_to_the_last_block(s):
    """Not even a line fits beside the log: the verdicts go on, the title
    says how many lines wait, the program stays idle, View Log opens the
    log as it stands, and the lines arrive once there is room."""
    disk_full_to_the_last_block(s, 2 * LONGEST_APPEND_RETRY)


def long_case_disk_full_for_10_minutes(s):
    """The same with the disk full for 10 minutes."""
    disk_full_to_the_last_block(s, 600)


def case_shutdown_writes_the_exit_line(s):
    """Windows ends the session (a shutdown or a logoff): the program ends
    without its window being destroyed, and still saves its setting and
    writes its exit line."""
    s.start()
    scan_and_wait(s, "555", ("", "555", "1", "0"))
    subprocess.run(s.wine + ["wineboot", "--end-session", "--shutdown"], env=s.env, cwd=s.folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=s.bound(EXIT_STARTS))
    s.app.wait(s.bound(EXIT_STARTS))
    s.app = None
    s.expect_log(["Exit Apllication,,T", "1,555,T"])
    with open(s.path("setting.ini")) as f:
        ini = f.read()
    expect("[setting]" in ini and "interval=800" in ini, "the setting saved as the session ends", "interval=800",
           ini)


def case_scans_stay_apart_on_a_1gb_log(s):
    """A reader scanning every 1.0-1.2 s into a window whose 1 GB log becomes
    due for a rewrite at the first scan: the rewrite runs while the reader
    scans. The window answers between scans, every scan is its own good
    verdict, the log is rewritten once, and the later scans wait durable
    beside it, where readers read them, as the budget says; closing the
    window does not wait for a rewrite either, and one under way when it
    closes is stopped and made again later."""
    rng = random.Random(9)
    scans_into_a_big_log(s, 1 << 30, [rng.uniform(1.0, 1.2) for _ in range(8)])


def long_case_six_scans_into_a_1_5gb_log(s):
    """The same with six scans 1.2 s apart into a 1.5 GB log: once, on a
    busy machine with a slow disk, two of them ran together into one false
    error while the log was rewritten."""
    scans_into_a_big_log(s, 3 << 29, [1.2] * 6)


def scans_into_a_big_log(s, size, gaps):
    head = "".join(f"{n},OLD,before\n" for n in range(100, 0, -1)).encode("utf-16-le")
    with open(s.path("log.txt"), "wb") as f:
        f.write(head)
        f.truncate(size)  # sparse: the rest reads as zeros
    # Last rewritten hours ago, as on a station that ran since: the first
    # line finds the rewrite due.
    hours_ago = time.time() - 3 * 3600
    os.utime(s.path("log.txt"), (hours_ago, hours_ago))
    s.start()
    expect_equal("a start with no line to fold does not rewrite the log", ["100,OLD,before"], s.log_head_lines(1))
    scans = len(gaps)

    def reader():  # keeps its own rhythm, whatever the window does
        for gap in gaps:
            s.scan(CODE)
            # The pause runs from the scan's last key, however long the typing
            # tool took on a loaded machine.
            time.sleep(gap)
    watch_ms = int((sum(gaps) + 1.5 + scans * 0.3) * 1000)  # with the typing itself
    pings = s.inspector_process("ping-max", str(watch_ms))
    # How long the worker takes to write a new 1 GB log (log.txt.new), the
    # longest time it stands: a window that waited for the disk would wait
    # as long. Measured here, on this machine as loaded as it is now.
    folds = []
    done = threading.Event()

    def fold_watch():
        since = None
        while not done.is_set():
            there = os.path.exists(s.path("log.txt.new"))
            if there and since is None:
                since = time.perf_counter()
            elif not there and since is not None:
                folds.append((time.perf_counter() - since) * 1000)
                since = None
            time.sleep(0.005)
        if since is not None:  # still being written: as long as it was watched, at least
            folds.append((time.perf_counter() - since) * 1000)
    # Daemons, and told to end whatever the checks below find: a failed
    # check must end the case, not leave the run waiting for its helpers.
    watcher = threading.Thread(target=fold_watch, daemon=True)
    watcher.start()
    typing = threading.Thread(target=reader, daemon=True)
    typing.start()
    counts = set()
    try:
        while typing.is_alive():  # the inspector reads the counter between scans
            counts.add(s.displays()[2])
        typing.join()
        s.wait_for_displays(("", CODE, str(scans), "0"))
        output = pings.communicate(timeout=s.bound(INSPECT_STARTS))[0]
        longest = json.loads(output.decode().strip().splitlines()[-1])["maxMs"]
        s.wait_for(lambda: s.log_head_lines(1) != ["100,OLD,before"] and not os.path.exists(s.path("log.txt.new")),
                   "the rewrite that the first scan found due ends",
                   timeout=s.log_lag_limit(0) + 2 * size / disk_bytes_per_second())
    finally:
        done.set()
        if pings.poll() is None:
            pings.kill()
            pings.wait()
    watcher.join()
    longest_fold = max(folds, default=0)
    print(f"    (longest wait for the window: {longest:.0f} ms; longest new log written: {longest_fold:.0f} ms)")
    expect_equal("rewrites of the 1 GB log while the reader scanned", 1, len(folds))
    expect(longest < longest_fold, "the window answers while the log is rewritten, never waiting for it",
           f"< {longest_fold:.0f} ms (the longest new log written)", f"{longest:.0f} ms")
    expect(len(counts) >= scans // 2, "the counter read between scans", "most counts seen", sorted(counts))
    # The rewrite took the first scans; the budget keeps the rest beside the
    # log, durable, for the spacing of a 1 GB log (minutes).
    logged = s.log_head_lines(scans + 1)
    folded = logged.index("100,OLD,before")
    expect(folded >= 1, "the rewrite brings the scan that found it due", ">= 1 scan before the old log", logged)
    expect_equal("the log: the scans it took, newest first, the old log",
                 [f"{n},{CODE},T" for n in range(folded, 0, -1)] + ["100,OLD,before"], logged[:folded + 1])
    expect(fold_spacing(size) > 60, "a big log waits minutes between rewrites", "> 60 s", fold_spacing(size))
    later = [f"{n},{CODE},T" for n in range(folded + 1, scans + 1)]
    expect_equal("the later scans wait beside the log, oldest first", later, waiting_lines(s))
    expect_equal("exit code", 0, s.exit())
    expect_equal("the log, not rewritten again at exit", logged[:folded + 1], s.log_head_lines(folded + 1))
    expect_equal("the scans and the exit wait beside it for the next start", later + ["Exit Apllication,,T"],
                 waiting_lines(s))
    # The next start finds the big log old and rewrites it at once; closed
    # meanwhile, the program ends without waiting for the rewrite, which the
    # start after it makes again from the lines beside the log.
    os.utime(s.path("log.txt"), (hours_ago, hours_ago))
    s.start()
    s.wait_for(lambda: os.path.exists(s.path("log.txt.new")), "the start begins a rewrite of the big log")
    began = time.perf_counter()
    expect_equal("exit code", 0, s.exit())
    took = (time.perf_counter() - began) * 1000
    print(f"    (closed during a rewrite: ended in {took:.0f} ms)")
    expect(took < longest_fold, "closing stops a rewrite rather than wait for it",
           f"< {longest_fold:.0f} ms (the rewrite of the log)", f"{took:.0f} ms")
    expect(not os.path.exists(s.path("log.txt.new")), "the stopped rewrite leaves nothing", "no log.txt.new",
           "log.txt.new")
    expect_equal("the log, as before the stopped rewrite", logged[:folded + 1], s.log_head_lines(folded + 1))
    expect_equal("every line waits beside it still", later + ["Exit Apllication,,T"] * 2, waiting_lines(s))
    os.remove(s.path("log.txt"))


def waiting_lines(s):
    """The lines that wait beside the log (oldest first, T = timestamp)."""
    text = ""
    for name in ("log.txt.folding", "log.txt.pending"):
        if os.path.exists(s.path(name)):
            with open(s.path(name), "rb") as f:
                text += f.read().decode("utf-16-le")
    return TIMESTAMP.sub("T", text).split("\n")[:-1]


def case_killed_on_a_nearly_full_disk(s):
    """A 3 MB disk holding a 1.2 MB log, with 0.9 MB free: too little to
    rewrite the log, enough for the lines. They survive a kill and reach the
    log once there is room."""
    with small_disk(s, 3_000_000) as mount:
        if mount is None:
            return
        s.write_settings(SHORT_INTERVAL)
        old = ["1,OLD,before"] * 48_000  # 1.2 MB
        with open(s.path("log.txt"), "wb") as f:
            f.write("".join(line + "\n" for line in old).encode("utf-16-le"))
        filler = s.path("filler")
        with open(filler, "wb") as f:
            stat = os.statvfs(mount)
            f.write(b"\0" * max(0, stat.f_bavail * stat.f_frsize - 900_000))
        s.start()
        scan_and_wait(s, "333", ("", "333", "1", "0"))
        scan_and_wait(s, "334", ("", "333", "1", "1"))
        scan_and_wait(s, "333", ("", "333", "2", "1"))
        s.app.kill()  # the counters showed: the lines must survive this
        s.app.wait()
        s.app = None
        expect_equal("log while the disk is nearly full", old, s.log_lines())
        os.remove(filler)
        s.start()
        s.expect_log(["2,333,T", "error1 barcode difference,334,T", "1,333,T"] + old)
        expect_equal("exit code", 0, s.exit())
