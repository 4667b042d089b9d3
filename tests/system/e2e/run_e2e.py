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
import json
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
from browser import DevTools  # noqa: E402
from quorvel_session import (EXIT_STARTS, INSPECT_STARTS, TIMESTAMP, WAIT_STARTS, CheckFailed, Desk,  # noqa: E402
                             Session, disk_bytes_per_second, expect, expect_equal, fold_spacing, measure_disk)
from monitoring import Webhook, alertmanager, prometheus, query  # noqa: E402
from served_board import Board  # noqa: E402
from source_rules import seconds  # noqa: E402
from wine_server import pe_arch, prefix_processes  # noqa: E402

CODE = "4901234567894"
SHORT_INTERVAL = "[setting]\r\ninterval=300\r\n"  # the shortest pause that typing never trips
# A pause long enough that the harness can press a button while a countdown
# still runs, however busy the machine.
LONG_INTERVAL = "[setting]\r\ninterval=3000\r\n"
DIALOG_STARTS = 40  # desktop starts for a dialog to open and be ready (Session.bound)
LONG_TEXT_STARTS = 200  # desktop starts for the platform's edit control to take a text past its limit

# Control indexes in creation order.
INPUT_CAPTION, INPUT, SOURCE_CAPTION, REFERENCE, COUNT_CAPTION, COUNT, ERROR_CAPTION, ERROR = range(8)
RESET, VIEW_LOG, INTERVAL = 8, 9, 10

CONTROLS = [  # class, text, style, extended style
    ("Static", "Input", 0x50800201, 0x0),
    ("Edit", "", 0x50800000, 0x200),
    ("Static", "Source", 0x50800201, 0x0),
    ("Static", "", 0x50800200, 0x0),
    ("Static", "Count", 0x50800201, 0x0),
    ("Static", "0", 0x50800202, 0x0),
    ("Static", "Error", 0x50800201, 0x0),
    ("Static", "0", 0x50800202, 0x0),
    ("Button", "Reset", 0x50000000, 0x1),
    ("Button", "View Log", 0x50000000, 0x1),
    ("Button", "Interval", 0x50000000, 0x1),
]
# Windows itself adds WS_EX_WINDOWEDGE (0x100) to any window created with
# WS_EX_DLGMODALFRAME; that bit is the platform's, not the program's.
PLATFORM_EXSTYLE_BITS = 0x100

REFERENCE_RECTS = [(10, 10, 200, 100), (210, 10, 564, 100), (10, 120, 200, 100), (209, 120, 565, 100),
                   (10, 230, 382, 100), (391, 230, 383, 100), (10, 340, 382, 100), (391, 340, 383, 100),
                   (10, 450, 250, 100), (267, 450, 250, 100), (524, 450, 250, 100)]


def dialog_wait_ms(s):
    return str(int(s.bound(DIALOG_STARTS) * 1000))


def expected_layout(width, height):
    sx, sy = width / 784.0, height / 561.0
    rects = [[int(x * sx), int(y * sy), int(w * sx), int(h * sy)] for x, y, w, h in REFERENCE_RECTS]
    return rects, int(56 * sy)


def check_layout(s, width, height):
    info = s.info()
    expect_equal("client size", [width, height], info["window"]["client"][2:])
    rects, font_height = expected_layout(width, height)
    for i, (want, control) in enumerate(zip(rects, info["controls"])):
        expect_equal(f"control {i} ({CONTROLS[i][1] or CONTROLS[i][0]}) rectangle at {width}x{height}",
                     want, control["rect"])
    fonts = s.inspect("fonts")[0]["fonts"]
    for i, font in enumerate(fonts):
        got = (font["height"], font["weight"], font["charset"], font["face"], font["width"])
        expect_equal(f"control {i} font at {width}x{height}", (font_height, 400, 128, "MS Shell Dlg", 0), got)


def scan_and_wait(s, code, expected_displays):
    s.scan(code)
    s.wait_for_displays(expected_displays)


# -- cases -----------------------------------------------------------------

def case_window_and_controls(s):
    s.start()
    info = s.info()
    w = info["window"]
    expect_equal("window class", "Quorvel", w["class"])
    expect_equal("window title", "Quorvel", w["title"])
    expect(int(w["style"], 16) & 0x00CF0000 == 0x00CF0000, "WS_OVERLAPPEDWINDOW style", "0x00CF0000", w["style"])
    sw, sh = info["screen"]
    expect_equal("centred 800 x 600 window", [(sw - 800) // 2, (sh - 600) // 2, 800, 600], w["rect"])
    expect_equal("number of controls", len(CONTROLS), len(info["controls"]))
    for i, (cls, text, style, exstyle) in enumerate(CONTROLS):
        c = info["controls"][i]
        expect_equal(f"control {i} class", cls, c["class"])
        expect_equal(f"control {i} text", text, c["text"])
        expect_equal(f"control {i} style", f"0x{style:08X}", c["style"])
        got_ex = int(c["exstyle"], 16)
        allowed = PLATFORM_EXSTYLE_BITS if exstyle & 0x1 else 0
        expect_equal(f"control {i} extended style (ignoring {allowed:#x})", exstyle, got_ex & ~allowed)
        expect_equal(f"control {i} id", 0, c["id"])
    expect_equal("focused control", INPUT, info["focus"])
    client = w["client"]
    check_layout(s, client[2], client[3])
    expect_equal("exit code", 0, s.exit())
    expect_equal("log after start and exit", ["Exit Apllication,,T"], s.log_lines())
    with open(s.path("setting.ini")) as f:
        ini = f.read()
    expect("[setting]" in ini and "interval=800" in ini, "setting.ini after exit", "interval=800", ini)


def case_layout_sizes(s):
    s.start()
    s.inspect("resize-client", "784", "561")
    s.screenshot("window-800x600.png")
    for width, height in ((784, 561), (1568, 1122), (1000, 700)):
        s.inspect("resize-client", str(width), str(height))
        check_layout(s, width, height)
        if width == 1568:
            s.screenshot("window-1568x1122.png")
    s.inspect("show", "6")  # minimise
    s.wait_for(lambda: s.info()["window"]["iconic"], "the window is minimised")
    s.inspect("show", "9")  # restore
    s.wait_for(lambda: not s.info()["window"]["iconic"], "the window is restored")
    check_layout(s, 1000, 700)
    expect_equal("exit code", 0, s.exit())


def case_road_of_one_scan(s):
    s.start()
    s.scan(CODE)
    typed = time.time()
    # Read once the field holds the whole code: well inside the 800 ms pause.
    seen = [None]

    def code_in_field():
        seen[0] = s.displays()
        return seen[0][0] == CODE or seen[0][2] != "0"
    s.wait_for(code_in_field, "the typed code reaches the field")
    expect_equal("displays before the pause ends", (CODE, "", "0", "0"), seen[0])
    s.wait_for_displays(("", CODE, "1", "0"))
    expect(time.time() - typed >= 0.75, "evaluation waits for the 800 ms pause", ">= 0.8 s", time.time() - typed)
    s.expect_log([f"1,{CODE},T"])
    expect_equal("focus after the scan", INPUT, s.info()["focus"])
    scan_and_wait(s, CODE, ("", CODE, "2", "0"))
    s.expect_log([f"2,{CODE},T", f"1,{CODE},T"])
    expect_equal("exit code", 0, s.exit())
    s.expect_log(["Exit Apllication,,T", f"2,{CODE},T", f"1,{CODE},T"])


def case_verdicts(s):
    s.write_settings(SHORT_INTERVAL)
    s.start()
    steps = [
        ("123", ("", "123", "1", "0"), "1,123,T"),
        ("123", ("", "123", "2", "0"), "2,123,T"),
        ("124", ("", "123", "2", "1"), "error1 barcode difference,124,T"),
        ("12", ("", "123", "2", "2"), "error2 barcode difference,12,T"),
        ("1231", ("", "123", "2", "3"), "error3 double click,1231,T"),
        ("1234", ("", "123", "2", "3"), None),  # ignored: nothing counted or logged
        ("9123", ("", "123", "2", "3"), None),
        ("1,3", ("", "123", "2", "4"), "error4 barcode difference,1,3,T"),
    ]
    lines = []
    for code, displays, line in steps:
        s.scan_evaluated(code)
        s.wait_for_displays(displays)
        if line:
            lines.insert(0, line)
        s.expect_log(lines)
    s.click(RESET)
    lines.insert(0, "reset,,T")
    s.wait_for(lambda: s.log_lines() == lines, "the reset line is logged")
    scan_and_wait(s, "ABC", ("", "ABC", "1", "0"))
    scan_and_wait(s, "abc", ("", "ABC", "1", "1"))
    s.expect_log(["error1 barcode difference,abc,T", "1,ABC,T"] + lines)
    expect_equal("exit code", 0, s.exit())


def case_double_read(s):
    s.start()
    # In a fresh batch a doubled read is simply the reference.
    s.scan_twice("123", 300)
    s.wait_for_displays(("", "123123", "1", "0"))
    s.click(RESET)
    s.wait_for(lambda: s.log_lines()[0] == "reset,,T", "the reset line is logged")
    short = "490123"
    scan_and_wait(s, short, ("", short, "1", "0"))
    s.scan_twice(short, 300)  # the reader fires twice, faster than the pause
    s.wait_for_displays(("", short, "1", "1"))
    s.expect_log([f"error1 double click,{short}{short},T", f"1,{short},T", "reset,,T", "1,123123,T"])
    # A long code read twice does not fit the field: the characters beyond its
    # width are refused, and the scan is what the field held.
    s.click(RESET)
    s.wait_for(lambda: s.log_lines()[0] == "reset,,T", "the second reset line is logged")
    scan_and_wait(s, CODE, ("", CODE, "1", "0"))
    s.scan_twice(CODE, 300)
    s.wait_for_displays(("", CODE, "1", "1"))
    s.wait_for(lambda: s.log_lines()[0].startswith("error1"), "the double read is logged")
    newest = s.log_lines()[0]
    held = newest[len("error1 double click,"):-len(",T")]
    expect(newest.startswith("error1 double click,") and (CODE + CODE).startswith(held) and len(held) > len(CODE),
           "double read of a code wider than the field", "a prefix of the doubled code", newest)
    expect_equal("exit code", 0, s.exit())


def case_empty_first_scan_and_no_log_for_ignored(s):
    s.write_settings(SHORT_INTERVAL)
    s.start()
    s.type_keys("type --delay 8 12", "key --delay 20 BackSpace BackSpace", chars=4)
    s.wait_for_displays(("", "", "1", "0"))
    s.expect_log(["1,,T"])
    os.remove(s.path("log.txt"))
    s.scan_evaluated("5")  # ignored against the empty reference
    expect_equal("displays after an ignored scan", ("", "", "1", "0"), s.displays())
    expect(not os.path.exists(s.path("log.txt")), "an ignored scan creates no log", "no log.txt", "log.txt exists")
    expect_equal("exit code", 0, s.exit())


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


def case_reset(s):
    s.write_settings(LONG_INTERVAL)
    s.start()
    s.click(RESET)
    s.wait_for(lambda: os.path.exists(s.path("log.txt")) and s.log_lines() == ["reset,,T"], "a reset line")
    expect_equal("displays after Reset in a fresh batch", ("", "", "0", "0"), s.displays())
    expect_equal("focus after Reset", INPUT, s.info()["focus"])
    s.click(RESET)
    s.wait_for(lambda: s.log_lines() == ["reset,,T", "reset,,T"], "two reset lines")
    # A countdown running when Reset is pressed still expires; the emptied
    # field is then the first scan of the new batch.
    s.scan_taken("777")
    s.click(RESET)
    s.wait_for_displays(("", "", "1", "0"))
    s.expect_log(["1,,T", "reset,,T", "reset,,T", "reset,,T"])
    # A log the operator deleted stays deleted: the next event starts a new one.
    os.remove(s.path("log.txt"))
    s.click(RESET)
    s.expect_log(["reset,,T"])
    expect_equal("exit code", 0, s.exit())


def case_interval_dialog(s):
    s.start()
    s.click(INTERVAL)
    d = s.inspect("dialog", dialog_wait_ms(s))[0]
    expect_equal("dialog title", "Set interval of barcode reader", d["dialog"]["title"])
    controls = [(c["id"], c["class"], c["text"], c["style"]) for c in d["controls"]]
    expect_equal("dialog controls", [(-1, "Static", "Set 100ms-10000ms", "0x50000200"),
                                     (3000, "Edit", "800", "0x50012000"),
                                     (1, "Button", "&OK", "0x50010001"),
                                     (2, "Button", "&Cancel", "0x50010000")], controls)
    expect_equal("dialog focus", 3000, d["focusId"])
    ox, oy, ow, oh = d["owner"]
    dx, dy, dw, dh = d["dialog"]["rect"]
    expect_equal("dialog centred on its owner", [ox + (ow - dw) // 2, oy + (oh - dh) // 2], [dx, dy])
    # The field takes at most 9 characters.
    s.prove_keys_reach_focus("the dialog's field")
    s.type_keys("type --delay 10 123456789012", chars=12)
    field = s.inspect("dialog", dialog_wait_ms(s))[0]["controls"][1]["text"]
    expect_equal("field after typing 12 digits", "123456789", field)
    s.inspect("dialog-set", "3000", "1500", "dialog-press", "1")
    s.wait_for(lambda: s.info()["focus"] == INPUT, "focus back in the input field")

    def reopen_shows(value, what):
        # The dialog just closed by a posted click must be gone first.
        s.wait_for(lambda: s.info()["focus"] == INPUT, "the dialog is closed")
        s.click(INTERVAL)
        field = s.inspect("dialog", dialog_wait_ms(s))[0]["controls"][1]["text"]
        expect_equal(what, value, field)

    reopen_shows("1500", "interval after 1500 + OK")
    s.inspect("dialog-set", "3000", "4000", "dialog-press", "2")
    reopen_shows("1500", "interval after Cancel")
    for typed in ("50", "20000", ""):
        s.inspect("dialog-set", "3000", typed, "dialog-press", "1")
        reopen_shows("800", f"interval after {typed or 'an empty field'} + OK")
        s.inspect("dialog-set", "3000", "1500")
    s.inspect("dialog-press", "1")
    s.wait_for(lambda: s.info()["focus"] == INPUT, "focus back after the dialog")
    # 1500 applies to the next scan.
    s.prove_keys_reach_focus("the input field after the dialog")
    typed = time.time()
    s.scan_taken(CODE)
    time.sleep(max(0.0, typed + 1.0 - time.time()))
    expect_equal("displays 1 s after the scan with a 1500 ms pause", (CODE, "", "0", "0"), s.displays())
    s.wait_for_displays(("", CODE, "1", "0"))
    expect_equal("exit code", 0, s.exit())
    with open(s.path("setting.ini")) as f:
        ini = f.read()
    expect("interval=1500" in ini, "setting.ini keeps the new interval", "interval=1500", ini)


def case_settings_at_start(s):
    for stored, shown in (("100", "100"), ("10000", "10000"), ("99", "800"), ("10001", "800"),
                          ("0", "800"), ("-5", "800"), ("abc", "800"), (None, "800"),
                          ("99999999999999999999", "800"), ("9" * 100_000, "800"),
                          ("\x01\x02\xff junk \x00\x7f", "800")):
        if stored is None:
            os.remove(s.path("setting.ini"))
        else:
            s.write_settings(f"[setting]\r\ninterval={stored}\r\n")
        stored = stored if stored is None or len(stored) < 30 else f"{stored[:5]}... ({len(stored)} characters)"
        s.start()
        s.click(INTERVAL)
        field = s.inspect("dialog", dialog_wait_ms(s))[0]["controls"][1]["text"]
        expect_equal(f"interval shown for a stored {stored}", shown, field)
        s.inspect("dialog-press", "2")
        expect_equal("exit code", 0, s.exit())
        with open(s.path("setting.ini")) as f:
            ini = f.read()
        expect(f"interval={shown}" in ini, "setting.ini written at exit", f"interval={shown}", ini)


def case_view_log(s):
    s.start()
    s.click(VIEW_LOG)
    box = s.inspect("dialog", dialog_wait_ms(s))[0]
    texts = [c["text"] for c in box["controls"]]
    expect_equal("message box caption", "Error", box["dialog"]["title"])
    expect("No log file." in texts, "message box text", "No log file.", texts)
    ok = [c for c in box["controls"] if c["id"] == 1]
    expect(len(ok) == 1 and len([c for c in box["controls"] if c["class"] == "Button"]) == 1,
           "a single OK button", "OK", texts)
    s.inspect("dialog-press", "1")
    s.wait_for(lambda: s.info()["focus"] == INPUT, "focus back in the input field after the box")
    s.click(RESET)
    s.wait_for(lambda: os.path.exists(s.path("log.txt")), "the log exists")
    s.click(VIEW_LOG)
    # The shell opens the log in the default viewer (notepad in Wine).
    s.wait_for(lambda: any("log" in line.lower() for line in s.window_titles()), "a viewer shows log.txt")
    expect_equal("exit code", 0, s.exit())


def case_focus_after_caption_click(s):
    s.start()
    # The other window keeps the focus until the click takes it back, however
    # long the steps before the click take.
    other = s.background_inspect("steal-focus", str(int(s.bound(INSPECT_STARTS) * 1000)))
    s.wait_for(lambda: s.info()["focus"] == -1, "another window has the focus")
    cx, cy, cw, ch = s.info()["controls"][COUNT_CAPTION]["rect"]
    client_origin = s.client_origin()
    s.xdotool("mousemove", str(client_origin[0] + cx + cw // 2), str(client_origin[1] + cy + ch // 2),
              "click", "1")
    s.wait_for(lambda: s.info()["focus"] == INPUT, "focus in the input field after clicking a caption")
    other.wait(s.bound(EXIT_STARTS))
    s.prove_keys_reach_focus("the input field after the click")
    scan_and_wait(s, CODE, ("", CODE, "1", "0"))
    expect_equal("exit code", 0, s.exit())


def case_long_text(s):
    s.write_settings(SHORT_INTERVAL)
    s.start()
    s.inspect("settext-repeat", "7", "1000")
    s.wait_for_displays(("", "7" * 1000, "1", "0"))
    s.expect_log(["1," + "7" * 1000 + ",T"])
    expect_equal("exit code", 0, s.exit())


def case_two_instances_share_one_log(s):
    """Two programs beside the same exe, scanning at once: every accepted line
    of each reaches the one log, none lost, none doubled."""
    count = 500 if os.environ.get("QUORVEL_LONG") else 60
    s.write_settings("[setting]\r\ninterval=100\r\n")
    s.start()
    second = s.start_another()
    pause = 0.15  # seconds between one loop's scans
    loops = [s.background_inspect("target", str(i), "scan-loop", code, str(count), str(int(pause * 1000)))
             for i, code in enumerate(("AAAA", "BBBB"))]
    # Each scan's evaluation is held to the inspector's step limit; the whole
    # loop is given up only well after that.
    for loop in loops:
        expect_equal("scan loop finished", 0, loop.wait(count * (pause + s.interval + s.bound(WAIT_STARTS))))
    for i in (1, 0):
        s.inspect("target", str(i), "close")
    expect_equal("second exit code", 0, second.wait(s.bound(EXIT_STARTS)))
    expect_equal("first exit code", 0, s.app.wait(s.bound(EXIT_STARTS)))
    s.app = None
    lines = s.log_lines()
    expect_equal("two end lines first", ["Exit Apllication,,T"] * 2, lines[:2])
    for code in ("AAAA", "BBBB"):
        mine = [line for line in lines if f",{code}," in line]
        expect_equal(f"accepted lines of the instance scanning {code}, newest first",
                     [f"{n},{code},T" for n in range(count, 0, -1)], mine)
    expect_equal("no other lines", 2 + 2 * count, len(lines))


def case_bad_input(s):
    """Scans of any content and length, pasted text, and a pasted interval
    never crash the program or garble the log."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    odd = "\ud800A,\t\udfff1\x01"  # unpaired surrogates, comma, control characters
    s.inspect("settext-units", "d800,41,2c,9,dfff,31,1")
    s.wait_for_displays(("", odd, "1", "0"))
    s.expect_log([f"1,{odd},T"])
    s.click(RESET)
    s.wait_for(lambda: s.log_lines()[0] == "reset,,T", "the reset line is logged")
    # Past the edit control's own limit of 30,000 characters, far past every
    # buffer of the program. Wine trims such a text one character at a
    # time, so the excess is kept small.
    s.inspect("settext-repeat", "8", "31000", timeout=s.bound(LONG_TEXT_STARTS))
    s.wait_for(lambda: s.displays()[2] == "1", "the long scan is evaluated", timeout=s.bound(LONG_TEXT_STARTS))
    reference = s.displays()[1]
    expect(set(reference) == {"8"} and len(reference) >= 30000, "a 31,000 character scan becomes the reference",
           "8 x many", f"{len(reference)} characters")
    s.wait_for(lambda: s.log_lines()[0] != "reset,,T", "the long scan is logged")
    expect_equal("the long scan logged whole", f"1,{reference},T", s.log_lines()[0])
    s.inspect("clipboard", "4901,234")
    s.xdotool("key", "ctrl+v")
    s.wait_for_displays(("", reference, "1", "1"))
    s.wait_for(lambda: s.log_lines()[0].startswith("error1"), "the pasted scan is logged")
    expect_equal("pasted scan", "error1 barcode difference,4901,234,T", s.log_lines()[0])
    # The interval field: 20 pasted digits are not a valid interval.
    s.click(INTERVAL)
    s.inspect("dialog", dialog_wait_ms(s), "dialog-set", "3000", "9" * 20, "dialog-press", "1")
    s.wait_for(lambda: s.info()["focus"] == INPUT, "the dialog is closed")
    s.click(INTERVAL)
    expect_equal("interval after 20 pasted digits", "800", s.inspect("dialog", dialog_wait_ms(s))[0]["controls"][1]["text"])
    s.inspect("dialog-press", "2")
    expect_equal("exit code", 0, s.exit())


def case_deep_install_folder(s):
    """An exe in a folder deeper than 260 characters still logs every event."""
    s.relocate(os.path.join(*["a-rather-long-folder-name-for-a-packing-line"] * 7))
    expect(len(s.folder) > 300, "install folder deeper than 260 characters", "> 260", len(s.folder))
    s.start()
    scan_and_wait(s, CODE, ("", CODE, "1", "0"))
    s.expect_log([f"1,{CODE},T"])
    expect_equal("exit code", 0, s.exit())
    s.expect_log(["Exit Apllication,,T", f"1,{CODE},T"])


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


BOARD_EVERY = 1  # seconds between the board's refreshes
BOARD_REFRESHES = 3  # a new count is on the board within this many refreshes...


def board_lag_limit(s):
    """...and a step of this machine (a desktop start) to read and draw it."""
    return BOARD_REFRESHES * BOARD_EVERY + s.bound(1)

BOARD_TILE = re.compile(r'<section [^>]*data-station="([^"]*)"[^>]*data-good="(\d+)"')


def board_counts(page):
    """The count on each tile of the board page, by station."""
    try:
        with open(page, encoding="utf-8") as f:
            return dict(BOARD_TILE.findall(f.read()))
    except FileNotFoundError:
        return {}


def case_floor_board(s):
    """The floor board reads the station's folder every second while it
    scans: each new count is on the page within 3 s, and every line still
    reaches log.txt within the promised lag."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    page = os.path.join(parent, station + "-board.html")
    board = subprocess.Popen(s.wine + [os.path.join(s.tools, "QuorvelReport.exe"), "--board", os.path.basename(page),
                                       "--every", str(BOARD_EVERY), station], cwd=parent, env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.others = getattr(s, "others", []) + [board]
    # No station yet: its folder holds no log until the first line.
    s.wait_for(lambda: os.path.exists(page), "the board writes its page", timeout=s.bound(INSPECT_STARTS))
    lines = []
    for n in range(1, 5):
        scan_and_wait(s, CODE, ("", CODE, str(n), "0"))
        shown = time.time()
        s.wait_for(lambda: board_counts(page).get(station) == str(n), f"the board shows count {n}",
                   timeout=board_lag_limit(s))
        print(f"    (count {n} on the board {time.time() - shown:.1f} s after the window)")
        lines.insert(0, f"{n},{CODE},T")
        s.expect_log(lines)
    wrong = CODE[:-1] + "3"
    scan_and_wait(s, wrong, ("", CODE, "4", "1"))
    s.wait_for(lambda: 'data-state="error"' in open(page, encoding="utf-8").read(), "the board shows the error",
               timeout=board_lag_limit(s))
    s.expect_log([f"error1 barcode difference,{wrong},T"] + lines)
    s.screenshot("station.png", window_only=True)  # the README's picture of the window
    os.makedirs(s.artefacts, exist_ok=True)
    shot = os.path.join(os.path.abspath(s.artefacts), "board.png")
    with DevTools(os.path.join(parent, "chromium-profile")) as devtools:
        devtools.screenshot(devtools.still("file://" + page, 1400, 700), shot)
    board.kill()
    board.wait()
    expect_equal("exit code", 0, s.exit())


def case_served_board(s):
    """The Linux collecting machine's quorvel-report --listen serves the
    station's folder while it scans under Wine; Chromium keeps the page
    open and sees each new count and the error arrive in place, each within
    3 s of the window, with no reload."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    if not os.path.exists(s.report):
        raise CheckFailed(f"no native quorvel-report at {s.report} (scripts/build.sh builds it)")
    board = Board(None, parent, station + "-served",
                  command=[s.report, "--listen", "127.0.0.1:0", "--every", str(BOARD_EVERY), station])
    s.others = getattr(s, "others", []) + [board.proc]
    with DevTools(os.path.join(parent, "chromium-devtools")) as devtools:
        page = devtools.open(board.url, 1280, 720)
        # A mark that a reload would take with it.
        devtools.evaluate(page, "window.stayed = true")
        tile = f"document.querySelector(\"section.tile[data-station='{station}']\")"
        lines = []
        for n in range(1, 4):
            scan_and_wait(s, CODE, ("", CODE, str(n), "0"))
            shown = time.time()
            devtools.wait(page, f"{tile} !== null && {tile}.dataset.good === '{n}'",
                          f"the served page shows count {n}", timeout=board_lag_limit(s))
            print(f"    (count {n} on the served page {time.time() - shown:.1f} s after the window)")
            lines.insert(0, f"{n},{CODE},T")
        wrong = CODE[:-1] + "3"
        scan_and_wait(s, wrong, ("", CODE, "3", "1"))
        devtools.wait(page, f"{tile}.dataset.state === 'error' && {tile}.dataset.error === '1'",
                      "the served page shows the error", timeout=board_lag_limit(s))
        expect(devtools.evaluate(page, "window.stayed === true"), "the page updated in place, with no reload",
               "the mark set after loading", "gone")
        expect_equal("the page's complaints", [], devtools.complaints(page))
    s.expect_log([f"error1 barcode difference,{wrong},T"] + lines)
    expect_equal("the board's exit code on a stop", 0, board.stop())
    expect_equal("exit code", 0, s.exit())


ALERT_FOR = 2  # seconds a station stays in error before the copy of the rules alerts
ALERT_STEPS = 1  # seconds of each step an alert takes: a scrape, an evaluation, a notification
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "prometheus",
                     "quorvel-rules.yml")


def rules_for_a_test(folder):
    """A copy of the shipped rules whose `for` durations are ALERT_FOR seconds."""
    with open(RULES) as f:
        text = re.sub(r"for: \d+m", f"for: {ALERT_FOR}s", f.read())
    path = os.path.join(folder, "quorvel-rules.yml")
    with open(path, "w") as f:
        f.write(text)
    return path


def alert_limit(s):
    """How soon an alert may reach the webhook, by the rules' own timing: the
    board's refresh, Prometheus' scrape and evaluation, the rule's `for`, and
    Alertmanager's wait before it notifies; and a step of this machine."""
    return BOARD_EVERY + ALERT_FOR + 3 * ALERT_STEPS + s.bound(WAIT_STARTS)


def case_alert_reaches_a_person(s):
    """A mismatch at the station reaches a person: the served board shows it,
    Prometheus scrapes the board with the shipped rules, and Alertmanager
    sends the alert with the station's name to a webhook; after Reset the
    webhook gets the resolved notice."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    if not os.path.exists(s.report):
        raise CheckFailed(f"no native quorvel-report at {s.report} (scripts/build.sh builds it)")
    folder = os.path.join(parent, station + "-monitoring")
    os.makedirs(folder, exist_ok=True)
    board = Board(None, parent, station + "-alerting",
                  command=[s.report, "--listen", "127.0.0.1:0", "--every", str(BOARD_EVERY), station])
    s.others = getattr(s, "others", []) + [board.proc]
    hook = Webhook()
    running = [hook]
    try:
        manager = alertmanager(os.path.join(folder, "alertmanager"), f"""route:
  receiver: hook
  group_by: [alertname, station]
  group_wait: {ALERT_STEPS}s
  group_interval: {ALERT_STEPS}s
  repeat_interval: 1h
receivers:
  - name: hook
    webhook_configs: [{{url: '{hook.url}', send_resolved: true}}]
""")
        running.append(manager)
        scraper = prometheus(os.path.join(folder, "prometheus"), f"""global:
  scrape_interval: {ALERT_STEPS}s
  evaluation_interval: {ALERT_STEPS}s
rule_files: ['{rules_for_a_test(folder)}']
alerting:
  alertmanagers: [{{static_configs: [{{targets: ['127.0.0.1:{manager.port}']}}]}}]
scrape_configs:
  - job_name: quorvel-board
    static_configs: [{{targets: ['127.0.0.1:{board.port}']}}]
""")
        running.append(scraper)
        scan_and_wait(s, CODE, ("", CODE, "1", "0"))
        s.wait_for(lambda: query(scraper, f'quorvel_station_state{{station="{station}",state="running"}} == 1'),
                   "Prometheus scrapes the station's state from the board", timeout=s.bound(INSPECT_STARTS))
        s.wait_for(lambda: manager.get("/api/v2/status") is not None, "Alertmanager answers",
                   timeout=s.bound(INSPECT_STARTS))

        def notified(status):
            return [a for a in hook.alerts(status)
                    if a["labels"].get("alertname") == "QuorvelStationError" and a["labels"].get("station") == station]
        wrong = CODE[:-1] + "3"
        scan_and_wait(s, wrong, ("", CODE, "1", "1"))
        shown = time.time()
        s.wait_for(lambda: notified("firing"), "the webhook holds the station's alert", timeout=alert_limit(s))
        print(f"    (from the mismatch on the window to the webhook: {time.time() - shown:.1f} s)")
        alert = notified("firing")[0]
        expect(f"Station {station} is in error" == alert["annotations"].get("summary") and
               alert["labels"].get("severity") == "warning", "the alert names the station, with a severity",
               "its summary and severity", alert)
        s.click(RESET)
        s.wait_for_displays(("", "", "0", "0"))
        shown = time.time()
        s.wait_for(lambda: notified("resolved"), "the webhook holds the resolved notice", timeout=alert_limit(s))
        print(f"    (from Reset to the resolved notice: {time.time() - shown:.1f} s)")
        expect_equal("exit code", 0, s.exit())
    finally:
        for server in reversed(running):
            server.stop()
        expect_equal("the board's exit code on a stop", 0, board.stop())


def case_planted_dll_is_never_loaded(s):
    """A winmm.dll dropped beside the exe is never loaded into it: the sound
    comes from the system folder alone. WINEDLLOVERRIDES=winmm=n,b gives Wine
    Windows' search order for that DLL, the exe's own folder first."""
    shutil.copy(os.path.join(s.build, "tests", "e2e", "winmm.dll"), s.folder)
    s.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winmm=n,b"
    marker = s.path("planted-dll-loaded")
    # Control: a program in that folder that loads winmm by name gets the planted one.
    shutil.copy(os.path.join(s.tools, "inspector.exe"), s.folder)
    subprocess.run(s.wine + [s.path("inspector.exe"), "load-library", "winmm.dll"], env=s.env, cwd=s.folder,
                   capture_output=True, timeout=s.bound(INSPECT_STARTS))
    expect(os.path.exists(marker), "the planted DLL is loadable from the exe's folder (control)", "marker", "none")
    os.remove(marker)
    s.env["WINEDEBUG"] = "+winmm"  # each sound request is traced
    with open(os.path.join(s.folder, "..", "winmm-trace.txt"), "w+") as trace:
        s.start(stderr=trace)
        scan_and_wait(s, CODE, ("", CODE, "1", "0"))
        expect_equal("exit code", 0, s.exit())
        trace.seek(0)
        requests = [line for line in trace if "PlaySound" in line]
    expect(not os.path.exists(marker), "the planted winmm.dll is never loaded into Quorvel.exe", "no marker",
           "planted-dll-loaded exists")
    expect(requests, "the verdict's sound is still requested, from the system's winmm", "a PlaySound call",
           "none traced")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
# Cases too long for every run: run with -k NAME or QUORVEL_LONG=1.
LONG_CASES = {name[len("long_case_"):]: fn for name, fn in globals().items() if name.startswith("long_case_")}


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
