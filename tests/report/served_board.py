"""quorvel-report --listen run by a check: started on a port the system
picks, which the program names on standard error, read over plain HTTP, and
stopped by its own process id."""

import http.client
import json
import os
import subprocess
import time

# Long enough for a slow machine to start a server or a browser; the checks
# wait for what they can see and end as soon as they see it.
START_TIMEOUT = 120
SEEN_TIMEOUT = 60


class Board:
    """quorvel-report --listen on a floor, on a free port it tells."""

    def __init__(self, exe, root, floor, extra=(), command=None):
        """`command` in place of exe's usual one, when it listens on port 0."""
        self.err = open(os.path.join(root, f"board-{os.path.basename(floor)}.err"), "w+")
        command = command or [exe, "--listen", "127.0.0.1:0", "--every", "1", *extra, floor]
        self.proc = subprocess.Popen(command, cwd=root, stdout=subprocess.DEVNULL, stderr=self.err)
        deadline = time.time() + START_TIMEOUT
        self.port = None
        while self.port is None:
            self.err.seek(0)
            for line in self.err:
                if "serving the board at http://127.0.0.1:" in line:
                    self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
            if self.proc.poll() is not None or time.time() > deadline:
                raise RuntimeError(f"the board did not start serving: {open(self.err.name).read()!r}")
            time.sleep(0.05)
        self.url = f"http://127.0.0.1:{self.port}/"
        wait_until(lambda: self.get("/stations.json")[0] == 200, "the first refresh is served")

    def get(self, path, method="GET", headers=None):
        """(status, headers, body) of one request on a connection of its own."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=START_TIMEOUT)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def view(self):
        return json.loads(self.get("/stations.json")[2])

    def stop(self):
        self.proc.terminate()
        code = self.proc.wait(30)
        self.err.close()
        return code


def wait_until(condition, what, timeout=SEEN_TIMEOUT):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise RuntimeError(f"timed out waiting until {what}")
        time.sleep(0.05)
