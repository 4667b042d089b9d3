"""Headless Chromium from Debian, started as the tests need it: no sandbox
(the tests run as root), no GPU, and none of the background connections this
machine's closed network refuses. `DevTools` drives it over its DevTools
pipe, to load a page at a screen's size, read its layout, watch it change and
keep a picture of it."""

import base64
import json
import os
import subprocess
import threading
import time

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]
# The one fixed bound: Chromium's start, which on a fresh machine builds its
# profile too. That start, timed, is this machine's pace with Chromium now.
START_TIMEOUT = 300
# Any later answer, or a page's load, takes at most this many starts: a
# bound that only a Chromium that stopped answering reaches.
ANSWER_STARTS = 100
# What Chromium said last, shown when it did not answer.
OUTPUT_TAIL = 2000


class DevToolsError(Exception):
    pass


class DevTools:
    """Chromium with its DevTools protocol on file descriptors 3 and 4: JSON
    messages, each ended by a NUL byte. Closed (and its process ended) on
    leaving a `with` block. Its own output is kept in PROFILE.log."""

    def __init__(self, profile, home=None):
        """`home`: the HOME Chromium runs with, whose .pki/nssdb holds the
        authorities it trusts."""
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        self.output = profile.rstrip("/") + ".log"
        with open(self.output, "wb") as output:
            self.proc = subprocess.Popen(
                ["bash", "-c", f'exec "$@" 3<&{to_browser_r} 4>&{from_browser_w}', "chromium", "chromium",
                 *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
                pass_fds=(to_browser_r, from_browser_w), stdout=output, stderr=subprocess.STDOUT,
                env=dict(os.environ, HOME=home) if home else None)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._answers = {}
        self.events = []  # (method, params, session), in the order they came
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        began = time.perf_counter()
        self.answer_timeout = START_TIMEOUT
        try:
            self.call("Browser.getVersion")
        except DevToolsError:
            self.proc.kill()
            self.close()
            raise
        self.answer_timeout = ANSWER_STARTS * (time.perf_counter() - began)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self._changed:
                for raw in messages:
                    message = json.loads(raw)
                    if "id" in message:
                        self._answers[message["id"]] = message
                    else:
                        self.events.append((message.get("method"), message.get("params"),
                                            message.get("sessionId")))
                self._changed.notify_all()
        with self._changed:
            self._closed = True
            self._changed.notify_all()

    def call(self, method, session=None, **params):
        """Sends a command and returns its result."""
        with self._changed:
            self._next_id += 1
            number = self._next_id
        message = {"id": number, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        with self._changed:
            if not self._changed.wait_for(lambda: number in self._answers or getattr(self, "_closed", False),
                                          self.answer_timeout):
                raise DevToolsError(f"no answer to {method} within {self.answer_timeout:.0f} s; "
                                    f"Chromium said last: {self.said_last()}")
            answer = self._answers.pop(number, None)
        if answer is None:
            raise DevToolsError(f"Chromium ended before it answered {method}; it said last: {self.said_last()}")
        if "error" in answer:
            raise DevToolsError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def open(self, url, width, height, headers=None):
        """A new page at a screen of `width` x `height` CSS pixels, loaded
        from `url` (every request of it with `headers`); returns its
        session. Its console's messages and the browser's log entries are
        kept in `events`."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        if headers:
            self.call("Network.enable", session)
            self.call("Network.setExtraHTTPHeaders", session, headers=headers)
        self.call("Emulation.setDeviceMetricsOverride", session, width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        for domain in ("Page", "Runtime", "Log"):
            self.call(f"{domain}.enable", session)
        self.call("Page.navigate", session, url=url)
        self.wait(session, "document.readyState === 'complete'", "the page has loaded")
        return session

    def evaluate(self, session, expression):
        """The value of a JavaScript expression in the page (awaited)."""
        result = self.call("Runtime.evaluate", session, expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def said_last(self):
        """The end of Chromium's own output so far."""
        with open(self.output, "rb") as output:
            output.seek(0, os.SEEK_END)
            output.seek(max(0, output.tell() - OUTPUT_TAIL))
            return output.read().decode("utf-8", "replace")

    def wait(self, session, expression, what, timeout=None):
        """Waits until the expression is true in the page."""
        deadline = time.time() + (timeout or self.answer_timeout)
        while not self.evaluate(session, expression):
            if time.time() > deadline:
                raise DevToolsError(f"timed out waiting until {what}")
            time.sleep(0.05)

    def screenshot(self, session, path):
        data = self.call("Page.captureScreenshot", session, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def still(self, url, width, height):
        """A page as `open` loads it, held still: a reload it asks for (a
        refreshing board's) is cancelled, so that what is read or pictured
        next is the page that loaded."""
        session = self.open(url, width, height)
        self.call("Page.stopLoading", session)
        return session

    def dom(self, session):
        """The page's markup as it stands, after its scripts ran."""
        return self.evaluate(session, "document.documentElement.outerHTML")

    def complaints(self, session):
        """What the page's console and the browser's log said as errors or
        warnings, a refused style or script among them."""
        found = []
        for method, params, where in self.events:
            if where != session:
                continue
            if method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
                found.append(params["entry"]["text"])
            elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning"):
                found.append(" ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
            elif method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("text", "an exception"))
        return found

    def close(self):
        try:
            self.call("Browser.close")
        except (DevToolsError, OSError):
            pass
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._to_browser)
        self._reader.join(10)
        os.close(self._from_browser)
