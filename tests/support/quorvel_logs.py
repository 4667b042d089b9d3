"""The station's log as every Python check and benchmark writes and reads
it: the line format (eventlog/contract/log_format.cpp, its texts taken from there),
the timestamps, a station's files (archives, log.txt and the lines waiting
beside it), a station's window as it makes its lines, and floors of
stations made for a check.

Nothing else in the checks types a log line by hand."""

import os
import re
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def _format_word(name):
    """A text of the line format, as eventlog/contract/log_format.cpp defines it."""
    with open(os.path.join(ROOT, "eventlog", "contract", "log_format.cpp"), encoding="utf-8") as f:
        found = re.search(r'constexpr std::u16string_view %s = u"([^"]*)";' % name, f.read())
    if not found:
        raise RuntimeError(f"log_format.cpp defines no {name}")
    return found.group(1)


RESET_WORD = _format_word("kResetWord")
EXIT_WORDS = _format_word("kExitWords")
ERROR_WORD = _format_word("kErrorWord")
MISMATCH_WORDS = _format_word("kMismatchWords")
DOUBLE_READ_WORDS = _format_word("kDoubleReadWords")
MISSING_TIMESTAMP = "(null)"
STAMP_FORMAT = "%Y/%m/%d %H:%M:%S"
LOG_NAME = "log.txt"
PENDING_NAME = "log.txt.pending"


# The lines, as the program writes them (without their line feed).

def good_line(count, scan, stamp):
    return f"{count},{scan},{stamp}"


def mismatch_line(count, scan, stamp):
    return f"{ERROR_WORD}{count}{MISMATCH_WORDS},{scan},{stamp}"


def double_read_line(count, scan, stamp):
    return f"{ERROR_WORD}{count}{DOUBLE_READ_WORDS},{scan},{stamp}"


def reset_line(stamp):
    return f"{RESET_WORD},,{stamp}"


def exit_line(stamp):
    return f"{EXIT_WORDS},,{stamp}"


# Times, as the log writes them: the local time, to the second.

def stamp_at(seconds):
    """The timestamp of a Unix time."""
    return time.strftime(STAMP_FORMAT, time.localtime(seconds))


def stamp(minutes_ago=0.0, now=None):
    """The timestamp of a moment `minutes_ago` minutes before `now` (the
    clock's now unless given)."""
    return stamp_at((time.time() if now is None else now) - minutes_ago * 60)


def seconds_of(text):
    """The Unix time of a timestamp, read as local time."""
    return time.mktime(time.strptime(text, STAMP_FORMAT))


def archive_name(seconds):
    """log-YYYYMMDD-hhmmss.txt: the name of a log archived at `seconds`."""
    return time.strftime("log-%Y%m%d-%H%M%S.txt", time.localtime(seconds))


# A station's files.

def encode_lines(lines):
    """Lines as a file holds them: UTF-16LE, each ended by a line feed."""
    return "".join(line + "\n" for line in lines).encode("utf-16-le", "surrogatepass")


def write_lines(path, lines, tail=b""):
    """A file of `lines`, in the order given, and `tail`'s bytes after them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(encode_lines(lines) + tail)


def write_log(path, lines, tail=b""):
    """A log (log.txt or an archive) of `lines`, newest first."""
    write_lines(path, lines, tail)


def write_waiting(path, lines, tail=b""):
    """Lines waiting beside the log (log.txt.pending), oldest first."""
    write_lines(path, lines, tail)


def read_lines(path):
    """The lines of a log's file, in the file's order."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16-le", "surrogatepass")
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


def torn_line(line):
    """A line a power cut tore: its place on the disk, zeros."""
    return "\0" * (len(line.encode("utf-16-le", "surrogatepass")) // 2)


def units(text):
    """The text's UTF-16 code units, as the station compares them."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


# The station's window, as it decides a scan and writes its lines.

ACCEPTED, MISMATCH, DOUBLE_READ, IGNORED = "accepted", "mismatch", "double read", "ignored"


def verdict(scan, reference, good_count):
    """The verdict of `scan` against the batch's reference, code unit by
    code unit, as the station decides it."""
    scan_units, reference_units = units(scan), units(reference)
    if good_count == 0 or scan_units == reference_units:
        return ACCEPTED
    length = len(reference_units)
    if len(scan_units) <= length:
        return MISMATCH
    if length > 0 and scan_units[:length] == reference_units and scan_units[length] == reference_units[0]:
        return DOUBLE_READ
    return IGNORED


class Window:
    """One run of the station's program: its batch's counters and
    reference, and the line each event writes (None when it writes none)."""

    def __init__(self):
        self.good = 0
        self.errors = 0
        self.reference = ""

    def scan(self, text, at):
        """The line of a scan at `at` (a timestamp), and its verdict."""
        decided = verdict(text, self.reference, self.good)
        if decided == ACCEPTED:
            if self.good == 0:
                self.reference = text
            self.good += 1
            return good_line(self.good, text, at), decided
        if decided == IGNORED:
            return None, decided
        self.errors += 1
        line = (mismatch_line if decided == MISMATCH else double_read_line)(self.errors, text, at)
        return line, decided

    def reset(self, at):
        self.good, self.errors, self.reference = 0, 0, ""
        return reset_line(at)

    def exit(self, at):
        return exit_line(at)


# Floors of stations made for a check.

# A station of each kind, by its index on a floor: (state, its lines newest
# first as (minutes ago, text with {t} for the time, {s} for the scan)).
STATION_KINDS = [
    ("running", [(0.2, "3,{s},{t}"), (0.5, "2,{s},{t}"), (1, "1,{s},{t}"), (90, "1,OLD,{t}")]),
    ("error", [(0.3, "error2 barcode difference,X{s},{t}"), (0.6, "error1 double click,{s},{t}"),
               (0.8, "1,{s},{t}")]),
    ("running", [(0.1, "12345,{s},{t}")] + [(60 * h, f"{12345 - h},{{s}},{{t}}") for h in range(1, 12)]),
    ("idle", [(30, "7,{s},{t}"), (31, "6,{s},{t}")]),
    ("closed", [(2, "Exit Apllication,,{t}"), (3, "1,{s},{t}")]),
    ("running", [(0.4, "2,{s},{t}"), (0.6, "1,{s},{t}"), (0.9, "reset,,{t}"), (1.2, "9,OTHER,{t}")]),
]


def make_floor(folder, count, names=None):
    """A floor of `count` stations (or one per name) of every kind, with an
    unreadable one among them from four stations on; returns each
    station's expected tile figures by name."""
    names = names or [f"line-{i + 1:02d}" + ("-east-dock-shipping" if i % 5 == 4 else "") for i in range(count)]
    expected = {}
    for i, name in enumerate(names):
        log = os.path.join(folder, name, LOG_NAME)
        if i % 7 == 6:
            os.makedirs(log)  # a folder where the log should be
            expected[name] = {"state": "unreadable"}
            continue
        state, lines = STATION_KINDS[i % len(STATION_KINDS)]
        scan = f"49{i:011d}"
        write_log(log, [text.format(t=stamp(ago), s=scan) for ago, text in lines])
        good = int(lines[0][1].split(",")[0]) if state == "running" else {"error": 1, "idle": 7, "closed": 1}[state]
        expected[name] = {"state": state, "good": good, "error": 2 if state == "error" else 0,
                          "reference": scan}
    return expected
