"""The window's cases: its controls and layout, a scan's road from the
keyboard to the log, the verdicts, Reset, the Interval dialog, View Log,
focus, long and bad input, and two windows over one log."""

import os
import time

from case_common import (CODE, COUNT_CAPTION, INPUT, INTERVAL, LONG_INTERVAL, RESET, SHORT_INTERVAL,
                         VIEW_LOG, scan_and_wait)
from quorvel_session import EXIT_STARTS, INSPECT_STARTS, WAIT_STARTS, expect, expect_equal

DIALOG_STARTS = 40  # desktop starts for a dialog to open and be ready (Session.bound)
LONG_TEXT_STARTS = 200  # desktop starts for the platform's edit control to take a text past its limit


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
