"""quorvel-report --listen run by a check: started on a port the system
picks, which the program names on standard error, read over plain HTTP, and
stopped by its own process id. Its start, up to its first refresh served, is
timed; every later wait on it is bounded by that start and its refreshes."""

import base64
import http.client
import json
import os
import re
import subprocess
import time

from pace import ANSWER_STARTS, STOP_STARTS, Paced

EVERY_SECONDS = 1  # the refresh period the board is started with, unless a command says
SEEN_REFRESHES = 3  # refreshes a change on the floor may take to be served


class Board(Paced):
    """quorvel-report --listen on a floor, on a free port it tells."""

    def __init__(self, exe, root, floor, extra=(), command=None, tls=None, auth=None):
        """`command` in place of exe's usual one, when it listens on port 0;
        over TLS with the ssl context `tls`, and with a (user, password)."""
        self.tls = tls
        self.auth = auth
        # The board's standard error, new for each start and opened for
        # appending: its writes always land at the end, whatever a read of the
        # file here does meanwhile (a file shared with a child shares its
        # offset, and a read from the start would make its next line
        # overwrite the first).
        err = os.path.join(root, f"board-{os.path.basename(floor)}.err")
        open(err, "w").close()
        self.err = open(err, "a")
        command = command or [exe, "--listen", "127.0.0.1:0", "--every", str(EVERY_SECONDS), *extra, floor]
        self.every = float(command[command.index("--every") + 1]) if "--every" in command else EVERY_SECONDS
        began = time.perf_counter()
        self.proc = subprocess.Popen(command, cwd=root, stdout=subprocess.DEVNULL, stderr=self.err)
        self.port = None
        self.time_start(began, lambda: self._port() and self.get("/stations.json")[0] == 200,
                        "the board serves its first refresh", err)
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}/"

    def _port(self):
        """The port the board says it serves on, once it has said so."""
        with open(self.err.name) as err:
            for line in err:
                if re.search(r"serving the board at https?://127\.0\.0\.1:", line):
                    self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
        return self.port

    def seen(self):
        """How long a change on the floor may take to be served."""
        return SEEN_REFRESHES * self.every + self.bound(ANSWER_STARTS)

    def get(self, path, method="GET", headers=None, body=None):
        """(status, headers, body) of one request on a connection of its own,
        with `body`'s bytes when given."""
        timeout = self.bound(ANSWER_STARTS)
        connection = (http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=self.tls)
                      if self.tls else http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout))
        headers = dict(headers or {})
        if self.auth and "Authorization" not in headers:
            token = base64.b64encode(":".join(self.auth).encode()).decode()
            headers["Authorization"] = f"Basic {token}"
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def worker_pid(self):
        """The process that reads the floor and serves it: the program's
        child, which it starts for the board (os/worker_process.h)."""
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                children = f.read().split()
        except OSError:
            children = []
        return int(children[0]) if children else self.proc.pid

    def view(self):
        return json.loads(self.get("/stations.json")[2])

    def stop(self):
        self.proc.terminate()
        code = self.proc.wait(self.bound(STOP_STARTS))
        self.err.close()
        return code
