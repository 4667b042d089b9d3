"""One end-to-end session: a fresh folder with Quorvel.exe, an Xvfb display
with a wineserver and a Wine desktop (its own, or a desk kept from the
worker's last case), a reader that types as a barcode reader does, and the
window inspector that reads the window from outside."""

import contextlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import time

from source_rules import constant
from wine_server import (kill_prefix_processes, pe_arch, prefix_processes, start_wine_server,
                         stop_wine_server, wine, wine_env)

TIMESTAMP = re.compile(r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}")
READER_DELAY_MS = 8  # a reader types a character every few milliseconds
# The first thing a session does, starting its Wine desktop, is the measure of
# this machine as it is now (its cores, its load, emulation or not): every
# wait after it is bounded by a number of such starts. Only that first start
# has bounds of its own, in seconds: a give-up after which the attempt is made
# again.
DESKTOP_TIMEOUT = 240.0
DESKTOP_ATTEMPTS = 3  # starts of the session's desktop before a case gives up
# Bounds of the waits, in desktop starts (measured here at 1.5 s under
# emulation, 0.3-2 s elsewhere, up to 10 s on a busy slowed machine).
WAIT_STARTS = 8  # a condition the window or its files show soon
INSPECT_STARTS = 60  # one inspector command line
READY_STARTS = 100  # a program's window complete, from its start
KEY_PROOF_STARTS = 40  # trying until a typed key reaches the focused control
KEY_PROOF_TRY_STARTS = 1  # one probe key to arrive before another is typed
EXIT_STARTS = 40  # the program to end once its window is closed
# The inspector's own limit for one step (a window's answer, a scan's
# evaluation), in desktop starts: within one command line's bound, so that
# it reports the silence before the harness gives up on the command.
STEP_STARTS = INSPECT_STARTS // 2


def writer_constant(name, header="log_writer.h"):
    """A constant of the log writer, read from its own header: the rule is
    stated there once, and the harness holds the program to it."""
    return constant(os.path.join("eventlog", "writer", header), name)


def _fold_budget():
    rate, lag = re.findall(r"[\d']+(?:\.\d+)?", writer_constant("kStationFoldBudget", "log_budget.h"))
    return float(rate.replace("'", "")), float(lag.replace("'", ""))


def _shifted(text):  # "std::uint64_t{16} << 20"
    value, shift = re.fullmatch(r"std::uint64_t\{(\d+)\}\s*<<\s*(\d+)", text.strip()).groups()
    return int(value) << int(shift)


FOLD_BYTES_PER_SECOND, FOLD_MAX_LAG = _fold_budget()
EXIT_FOLD_MAX_BYTES = _shifted(writer_constant("kExitFoldMaxBytes"))
DEFAULT_INTERVAL = 0.8  # seconds: the scan pause without a setting


def fold_spacing(log_bytes):
    """How long after a rewrite of a log of `log_bytes` the next may come."""
    return min(log_bytes / FOLD_BYTES_PER_SECOND, FOLD_MAX_LAG)


DISK_PROBE_BYTES = 64 << 20
_disk = {}


def measure_disk(folder):
    """Measures how fast the disk under the run's folder writes and flushes (a
    new file of 64 MiB, forced to the disk): once per run, before its cases."""
    probe = os.path.join(folder, "disk-probe")
    block = b"\0" * (1 << 20)
    began = time.perf_counter()
    with open(probe, "wb") as f:
        for _ in range(DISK_PROBE_BYTES // len(block)):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    _disk["bytes_per_second"] = DISK_PROBE_BYTES / (time.perf_counter() - began)
    os.remove(probe)
    return _disk["bytes_per_second"]


def disk_bytes_per_second():
    """The run's disk as measured_disk found it."""
    return _disk["bytes_per_second"]


def reader_unslowed():
    """On a machine slowed by scripts/slow-machine.sh, the typing tool stands
    for the barcode reader, a device with a rhythm of its own: it leaves the
    slowed group, so that only the program under test is slowed."""
    tasks = os.environ.get("QUORVEL_UNSLOWED_TASKS")
    if tasks:
        with open(tasks, "w") as f:
            f.write(str(os.getpid()))


class CheckFailed(AssertionError):
    pass


def shorten(value, limit=600):
    text = repr(value)
    return text if len(text) <= limit else f"{text[:limit // 2]} ... {text[-limit // 2:]} ({len(text)} characters)"


def expect(condition, what, expected, actual):
    if not condition:
        raise CheckFailed(f"{what}\n    expected: {shorten(expected)}\n    window showed: {shorten(actual)}")


def expect_equal(what, expected, actual):
    expect(expected == actual, what, expected, actual)


class Desk:
    """A worker's Xvfb display, Wine server and desktop, kept from one case
    to the next: under emulation their start is half of what a short case
    costs. The Wine programs a case started end with it; a case that failed,
    or one after which a program of the desk itself is gone, leaves the next
    case a new desk."""

    def __init__(self, folder):
        self.folder = folder  # where the keeper's exe is
        # The inspector that started the desktop, kept running: Wine ends a
        # desktop a few seconds after its last program has ended.
        self.keeper = None
        self.xvfb = None
        self.env = None  # the prefix's environment, with the display
        self.arch = None
        self.pace = None  # seconds the desktop took to start
        self.own = set()  # the desk's Wine programs: the server's services, the desktop
        self.desktop = None  # the desktop's process

    def keep_own(self):
        """Takes the prefix's Wine programs now running as the desk's own."""
        self.own = prefix_processes(self.env["WINEPREFIX"])
        for pid in self.own:
            with contextlib.suppress(OSError), open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"explorer.exe" in cmdline.read():
                    self.desktop = pid

    def usable(self):
        """The display and the desktop still run; the desk's programs that
        ended of themselves meanwhile are no longer its own."""
        if self.xvfb is None or self.xvfb.poll() is not None or self.keeper.poll() is not None:
            return False
        self.own &= prefix_processes(self.env["WINEPREFIX"])
        return self.desktop in self.own

    def close(self):
        if self.xvfb is None:
            return
        if self.keeper and self.keeper.poll() is None:
            self.keeper.kill()
            self.keeper.wait()
        stop_wine_server(self.env, self.arch)
        self.xvfb.send_signal(signal.SIGTERM)
        self.xvfb.wait(EXIT_STARTS * self.pace if self.pace else DESKTOP_TIMEOUT)
        self.xvfb = None


class Session:
    def __init__(self, build, prefix, folder, artefacts, desk=None):
        self.build = build
        self.prefix = prefix
        self.folder = folder
        self.artefacts = artefacts
        self.env = wine_env(prefix)
        self.arch = pe_arch(os.path.join(build, "Quorvel.exe"))
        self.wine = wine(self.arch)
        self.desk = desk or Desk(None)
        self.shared = desk is not None
        self.app = None
        self.inspector = None
        self.inspector_output = b""
        self.started_at = time.time()
        self.pace = None  # seconds the session's desktop took to start
        self.interval = DEFAULT_INTERVAL

    # -- set-up and tear-down -------------------------------------------
    def open(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(os.path.join(self.build, "Quorvel.exe"), self.folder)
        tools = os.path.join(self.build, "tests", "e2e")
        self.tools = os.path.join(self.folder, "..", os.path.basename(self.folder) + "-tools")
        shutil.rmtree(self.tools, ignore_errors=True)
        os.makedirs(self.tools)
        for name in ("inspector.exe", "window_probe.dll"):
            shutil.copy(os.path.join(tools, name), self.tools)
        shutil.copy(os.path.join(self.build, "tests", "stress", "log_tool.exe"), self.tools)
        shutil.copy(os.path.join(self.build, "QuorvelReport.exe"), self.tools)
        self.inspector_home = self.tools
        if self.desk.usable():
            self.env["DISPLAY"] = self.desk.env["DISPLAY"]
            self.pace = self.desk.pace
            return
        self.desk.close()
        read_fd, write_fd = os.pipe()
        self.desk.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        self.env["DISPLAY"] = ":" + display
        self.desk.env, self.desk.arch = dict(self.env), self.arch
        start_wine_server(self.env, self.arch)
        if not self.shared:
            self.start_desktop()
            return
        # The desktop is started by an inspector of the desk's own, which
        # stays; the case's inspector runs from the case's folder.
        shutil.rmtree(self.desk.folder, ignore_errors=True)
        os.makedirs(self.desk.folder)
        for name in ("inspector.exe", "window_probe.dll"):
            shutil.copy(os.path.join(tools, name), self.desk.folder)
        self.inspector_home = self.desk.folder
        self.start_desktop()
        self.desk.keeper, self.inspector = self.inspector, None
        self.inspector_home = self.tools
        self.desk.pace = self.pace
        self.desk.keep_own()

    def start_desktop(self):
        """Starts the session's desktop before the program needs it. Its
        first window starts it, and a start that a busy machine delays past
        Wine's limit fails that window; it is then tried again here, never in
        a case."""
        for attempt in range(DESKTOP_ATTEMPTS):
            try:
                began = time.perf_counter()
                self.inspect("desktop", timeout=DESKTOP_TIMEOUT)
                self.pace = time.perf_counter() - began
                return
            except CheckFailed:
                self.close_inspector()
                if attempt + 1 == DESKTOP_ATTEMPTS:
                    raise

    def close_programs(self):
        """Ends every program of the case: on a shared desk, every Wine
        program but the desk's own; else the server with all of them."""
        self.close_inspector()
        for app in [self.app] + getattr(self, "others", []):
            if app and app.poll() is None:
                app.kill()
        if not self.shared:
            stop_wine_server(self.env, self.arch)
            return
        deadline = time.time() + (self.bound(EXIT_STARTS) if self.pace else DESKTOP_TIMEOUT)
        while kill_prefix_processes(self.env["WINEPREFIX"], keep=self.desk.own):
            if time.time() > deadline:
                self.desk.close()  # a program that outlives its kill: no desk to keep
                return
            time.sleep(0.05)

    def close(self, keep_desk=False):
        """Ends the case; the desk stays for the next case only if asked and
        still whole."""
        self.close_programs()
        if not (self.shared and keep_desk and self.desk.usable()):
            self.desk.close()
        shutil.rmtree(self.tools, ignore_errors=True)

    # -- the program ----------------------------------------------------
    def relocate(self, subfolder):
        """Moves the program into `subfolder` of its folder (before start)."""
        self.folder = os.path.join(self.folder, subfolder)
        os.makedirs(self.folder)
        shutil.copy(os.path.join(self.build, "Quorvel.exe"), self.folder)

    def start(self, stderr=subprocess.DEVNULL):
        """Starts the program and returns once its window is complete and
        keys typed now reach its input field."""
        self.app = subprocess.Popen(self.wine + ["Quorvel.exe"], cwd=self.folder, env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=stderr)
        self.wait_ready(0)
        self.wait_for(lambda: self.info()["focus"] == 1, "the input field has the focus at start")
        self.prove_keys_reach_focus("the input field")

    def start_another(self):
        """A second program started beside the same exe, returned once its
        window is complete."""
        other = subprocess.Popen(self.wine + ["Quorvel.exe"], cwd=self.folder, env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others = getattr(self, "others", []) + [other]
        self.wait_ready(1)
        return other

    def bound(self, starts):
        """A wait's bound: `starts` times what this session's desktop took to
        start, this machine's pace with Wine in this run."""
        return starts * self.pace

    def log_lag_limit(self, log_bytes=None):
        """How long a line may take to reach log.txt: the writer's spacing for
        a log of this size, the rewrite itself at this disk's measured speed
        (read and written), and a few steps of the program meanwhile."""
        if log_bytes is None:
            log_bytes = os.path.getsize(self.path("log.txt")) if os.path.exists(self.path("log.txt")) else 0
        rewrite = 2 * log_bytes / disk_bytes_per_second()
        return fold_spacing(log_bytes) + rewrite + self.interval + self.bound(WAIT_STARTS)

    def wait_ready(self, target):
        """Waits until window `target` (in the order of their handles) is
        shown and its thread waits for input in its message loop: its title,
        controls and layout are complete."""
        ready = self.bound(READY_STARTS)
        self.inspect("target", str(target), "wait-ready", str(int(ready * 1000)),
                     timeout=ready + self.bound(INSPECT_STARTS))

    def exit(self):
        """Closes the window as the user does; returns the exit code."""
        self.inspect("close")
        code = self.app.wait(self.bound(EXIT_STARTS))
        self.app = None
        return code

    # -- reading the window ---------------------------------------------
    def inspect(self, *args, timeout=None):
        """Runs one inspector command line in the session's inspector, which
        keeps running, so a check made right after typing reads the window
        at once instead of after a new process has started."""
        if self.inspector is None or self.inspector.poll() is not None:
            exe = os.path.join(self.inspector_home, "inspector.exe")
            self.inspector = subprocess.Popen(self.wine + [exe, "serve"], env=self.env, stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.inspector_output = b""
        words = [arg.encode("utf-16-le", "surrogatepass").hex() or "-" for arg in self.limited(*args)]
        self.inspector.stdin.write((" ".join(words) + "\n").encode())
        self.inspector.stdin.flush()
        replies = []
        deadline = time.time() + (timeout or self.bound(INSPECT_STARTS))
        while True:
            line = self._inspector_line(deadline, args)
            if line.startswith('{"served"'):
                break
            if line.startswith("{"):
                replies.append(json.loads(line))
        for reply in replies:
            if "error" in reply:
                raise CheckFailed(f"inspector {' '.join(args)}: {reply['error']}")
        return replies

    def _inspector_line(self, deadline, args):
        while b"\n" not in self.inspector_output:
            ready, _, _ = select.select([self.inspector.stdout], [], [], max(0.0, deadline - time.time()))
            chunk = os.read(self.inspector.stdout.fileno(), 1 << 16) if ready else b""
            if not chunk:
                self.close_inspector()
                raise CheckFailed(f"inspector {' '.join(args)}: " + ("ended" if ready else "timed out"))
            self.inspector_output += chunk
        line, self.inspector_output = self.inspector_output.split(b"\n", 1)
        return line.decode().strip()

    def close_inspector(self):
        if self.inspector is None:
            return
        try:
            self.inspector.stdin.close()
            self.inspector.wait(self.bound(EXIT_STARTS) if self.pace else DESKTOP_TIMEOUT)
        except (OSError, subprocess.TimeoutExpired):
            self.inspector.kill()
            self.inspector.wait()
        self.inspector = None

    def info(self):
        return self.inspect("info")[0]

    def window_titles(self):
        return [w["title"] for w in self.inspect("windows")[0]["windows"]]

    def client_origin(self):
        return self.info()["window"]["origin"]

    def background_wine(self, program, *args, cwd=None):
        """Another Windows program in this session, left running."""
        process = subprocess.Popen(self.wine + [program, *args], env=self.env, cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdout.readline()  # the program says when it is ready
        self.others = getattr(self, "others", []) + [process]
        return process

    def limited(self, *args):
        """An inspector command line that first sets the inspector's own limit
        for one step from this machine's pace, once it is measured."""
        return (["limit", str(int(self.bound(STEP_STARTS) * 1000))] if self.pace else []) + list(args)

    def inspector_process(self, *args):
        """An inspector of the case's own running `args`, left running."""
        return subprocess.Popen(self.wine + [os.path.join(self.tools, "inspector.exe"), *self.limited(*args)],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def background_inspect(self, *args):
        """Runs an inspector command that keeps running (steal-focus, scan
        loops); returns once it has said it started."""
        process = self.inspector_process(*args)
        process.stdout.readline()
        return process

    def texts(self):
        return [c["text"] for c in self.info()["controls"]]

    def displays(self):
        """(input, reference, count, error) as the window shows them."""
        t = self.texts()
        return t[1], t[3], t[5], t[7]

    def wait_for(self, condition, what, timeout=None):
        deadline = time.time() + (timeout or self.interval + self.bound(WAIT_STARTS))
        while True:
            try:
                if condition():
                    return
            except FileNotFoundError:
                pass  # a file the condition reads is not there yet
            if time.time() > deadline:
                raise CheckFailed(f"timed out waiting until {what}")
            time.sleep(0.05)

    def wait_for_displays(self, expected, timeout=None):
        last = [None]

        def matches():
            last[0] = self.displays()
            return last[0] == expected
        try:
            self.wait_for(matches, f"the displays show {expected}", timeout)
        except CheckFailed:
            expect_equal("displays (input, source, count, error)", expected, last[0])

    # -- the operator and the reader ------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, preexec_fn=reader_unslowed)

    def keys_taken(self):
        """(key-downs, characters) the program's thread has taken from its
        queue for the control that had the focus when the count began."""
        counts = self.inspect("keys")[0]
        return counts["keyDowns"], counts["chars"]

    def prove_keys_reach_focus(self, what):
        """Proves that a key typed now reaches the control that has the focus,
        with a key that changes nothing there (Shift: no text, no countdown,
        no line): a window just shown or activated may not take keys yet, and
        a key typed too early is lost."""
        self.inspect("keys-arm")
        try:
            deadline = time.time() + self.bound(KEY_PROOF_STARTS)
            while True:
                self.xdotool("key", "shift")
                try:
                    self.wait_for(lambda: self.keys_taken()[0] > 0, f"a typed key reaches {what}",
                                  timeout=self.bound(KEY_PROOF_TRY_STARTS))
                    return
                except CheckFailed:
                    if time.time() > deadline:
                        raise CheckFailed(f"no typed key reached {what} within {self.bound(KEY_PROOF_STARTS):.0f} s")
        finally:
            self.inspect("keys-disarm")

    def type_keys(self, *commands, chars):
        """Types into the focused control and returns once the program's
        thread has taken all `chars` characters, so that what follows sees
        every key handled. Each command is one xdotool command ("type ...",
        "key ...", "sleep ..."); all run in one xdotool process, so the
        pauses between them are the reader's, not the harness's."""
        self.inspect("keys-arm")
        try:
            subprocess.run(["xdotool", "-"], env=self.env, check=True, preexec_fn=reader_unslowed,
                           input="".join(command + "\n" for command in commands).encode())
            self.wait_for(lambda: self.keys_taken()[1] >= chars, f"the {chars} typed characters reach the program")
        finally:
            self.inspect("keys-disarm")

    def scan(self, code):
        """The reader types one code into the focused field."""
        self.xdotool("type", "--delay", str(READER_DELAY_MS), code)

    def scan_taken(self, code):
        """The reader types one code; returns once the program has taken
        every key of it."""
        self.type_keys(f"type --delay {READER_DELAY_MS} {code}", chars=len(code))

    def scan_evaluated(self, code):
        """The reader types one code; returns once the program has taken its
        keys and evaluated it (the field is emptied), whatever the verdict."""
        self.scan_taken(code)
        self.wait_for(lambda: self.displays()[0] == "", f"the scan {code!r} is evaluated (the field emptied)")

    def scan_twice(self, code, gap_ms):
        """The reader fires twice, `gap_ms` apart, in one run of the typing
        tool, so the gap is the reader's and not the harness's."""
        self.type_keys(f"type --delay {READER_DELAY_MS} {code}", f"sleep {gap_ms / 1000.0}",
                       f"type --delay {READER_DELAY_MS} {code}", chars=2 * len(code))

    def click(self, index):
        self.inspect("click", str(index))

    def screenshot(self, name, window_only=False):
        """The display, or the main window alone with its frame."""
        os.makedirs(self.artefacts, exist_ok=True)
        path = os.path.join(self.artefacts, name)
        crop = []
        if window_only:
            x, y, width, height = self.info()["window"]["rect"]
            crop = ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        subprocess.run(["import", "-window", "root", *crop, path], env=self.env, check=True)
        return path

    # -- files beside the exe -------------------------------------------
    def path(self, name):
        return os.path.join(self.folder, name)

    def write_settings(self, text):
        with open(self.path("setting.ini"), "w", newline="") as f:
            f.write(text)
        interval = re.search(r"interval=(\d+)", text)
        if interval and len(interval.group(1)) <= 5 and 100 <= int(interval.group(1)) <= 10000:
            self.interval = int(interval.group(1)) / 1000

    def log_lines(self):
        """The log as lines with each timestamp replaced by T; checks the
        encoding (UTF-16LE, no BOM, LF only) and the timestamps' times."""
        with open(self.path("log.txt"), "rb") as f:
            raw = f.read()
        expect(len(raw) % 2 == 0, "log length is whole UTF-16 code units", "even", len(raw))
        expect(not raw.startswith(b"\xff\xfe"), "log has no byte-order mark", "no BOM", raw[:2])
        text = raw.decode("utf-16-le", "surrogatepass")
        expect("\r" not in text, "log lines end in LF only", "no CR", text[:80])
        expect(text.endswith("\n"), "log ends with a line feed", "\\n", text[-20:])
        for stamp in TIMESTAMP.findall(text):
            when = time.mktime(time.strptime(stamp, "%Y/%m/%d %H:%M:%S"))
            expect(self.started_at - 2 <= when <= time.time() + 2, "timestamp is the local time now",
                   "within this case", stamp)
        return TIMESTAMP.sub("T", text).split("\n")[:-1]

    def log_head_lines(self, count):
        """The first lines of a log too big to read whole (T = timestamp)."""
        with open(self.path("log.txt"), "rb") as f:
            text = f.read(4096).decode("utf-16-le", "replace")
        return TIMESTAMP.sub("T", text).split("\n")[:count]

    def expect_log(self, expected_lines, timeout=None):
        """The log shows the lines within the promised lag."""
        timeout = timeout or self.log_lag_limit()
        last = [None]

        def shows():
            last[0] = self.log_lines() if os.path.exists(self.path("log.txt")) else None
            return last[0] == expected_lines
        try:
            self.wait_for(shows, "the log shows the expected lines", timeout)
        except CheckFailed:
            expect_equal("log.txt, newest first (T = timestamp)", expected_lines, last[0])
