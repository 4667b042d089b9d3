"""What the cases of the end-to-end run share: the code scanned, the
settings they start from, and waiting for a scan's verdict."""

CODE = "4901234567894"
SHORT_INTERVAL = "[setting]\r\ninterval=300\r\n"  # the shortest pause that typing never trips
# A pause long enough that the harness can press a button while a countdown
# still runs, however busy the machine.
LONG_INTERVAL = "[setting]\r\ninterval=3000\r\n"

# Control indexes in creation order.
INPUT_CAPTION, INPUT, SOURCE_CAPTION, REFERENCE, COUNT_CAPTION, COUNT, ERROR_CAPTION, ERROR = range(8)
RESET, VIEW_LOG, INTERVAL = 8, 9, 10


def scan_and_wait(s, code, expected_displays):
    s.scan(code)
    s.wait_for_displays(expected_displays)
