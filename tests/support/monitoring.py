"""The monitoring a plant runs beside the served board, run by a check:
Prometheus and Alertmanager from Debian, each with a private folder and a
loopback port, and a webhook receiver of the check's own; every one timed
until it is ready and stopped by its own process id."""

import http.client
import http.server
import json
import os
import socket
import subprocess
import threading
import time
import urllib.parse

from pace import ANSWER_STARTS, STOP_STARTS, Paced


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server(Paced):
    """A monitoring program listening on a loopback port of its own, timed
    until it says it is ready."""

    def __init__(self, folder, name, command, port):
        os.makedirs(folder, exist_ok=True)
        self.port = port
        self.log = open(os.path.join(folder, f"{name}.log"), "w")
        began = time.perf_counter()
        self.proc = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.time_start(began, lambda: self.status("/-/ready") == 200, f"{name} is ready", self.log.name)

    def _request(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.bound(ANSWER_STARTS))
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def status(self, path):
        """The status of a request, or None while nothing answers."""
        try:
            return self._request(path)[0]
        except OSError:
            return None

    def get(self, path):
        """The JSON a request answers, or None."""
        try:
            return json.loads(self._request(path)[1])
        except (OSError, ValueError):
            return None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(self.bound(STOP_STARTS))
        self.log.close()


def prometheus(folder, config, extra=(), port=None):
    """Prometheus with `config` (YAML text), its data in `folder`, on `port`
    or a free one."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "prometheus.yml")
    with open(path, "w") as f:
        f.write(config)
    port = port or free_port()
    return Server(folder, "prometheus", ["prometheus", f"--config.file={path}", f"--storage.tsdb.path={folder}/tsdb",
                                         f"--web.listen-address=127.0.0.1:{port}", *extra], port)


def query(server, promql):
    """The result of an instant query, or [] while there is none."""
    answer = server.get("/api/v1/query?query=" + urllib.parse.quote(promql))
    try:
        return answer["data"]["result"]
    except (TypeError, KeyError):
        return []


def alertmanager(folder, config, port=None):
    """Alertmanager alone (no cluster) with `config` (YAML text), on `port`
    or a free one."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "alertmanager.yml")
    with open(path, "w") as f:
        f.write(config)
    port = port or free_port()
    return Server(folder, "alertmanager", ["prometheus-alertmanager", f"--config.file={path}",
                                           f"--storage.path={folder}/data", f"--web.listen-address=127.0.0.1:{port}",
                                           "--cluster.listen-address="], port)


class Webhook:
    """A webhook receiver on a loopback port: keeps each notification."""

    def __init__(self):
        self.notifications = []
        received = self.notifications

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                received.append(json.loads(body))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def alerts(self, status):
        """The alerts of every notification with `status` (firing, resolved)."""
        return [a for n in list(self.notifications) for a in n["alerts"] if a["status"] == status]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
