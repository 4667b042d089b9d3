#!/usr/bin/env python3
"""The served board behind TLS and a password, checked by real clients:
its web configuration file made as the documentation says (a CA and
certificates by openssl, a password hash by htpasswd -B), then

- curl with the CA and the password gets 200 on every view, with the
  header the file names; without the
  password, or with a wrong one, 401 with a challenge; over plain HTTP,
  no page; an address that keeps failing is slowed down (429), while a
  right password from it still gets in;
- Chromium, given the CA, loads the page over HTTPS with the password and
  shows every tile, and a line a station writes shows on it in place;
- Prometheus scrapes it with scheme https, the CA and basic_auth, and its
  target is up; a job with a wrong password sees it down;
- a certificate replaced on disk is served within a few refreshes, with
  no restart, and renewed again and again while clients keep asking, every
  request is answered in full; a file made invalid keeps the last good one, says so, and
  sets the board's metric to 0;
- with client_auth_type RequireAndVerifyClientCert, curl without a client
  certificate, or with one the client CA did not sign, gets no view, and
  with one it did, gets 200;
- a key the program does not take, and a password hash of too high a
  cost, end the program at its start with exit code 2 and say which.

    board_tls.py EXE --out DIR
"""

import base64
import http.client
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

from monitoring import prometheus, query
from pace import ANSWER_STARTS, run_program, wait_until
from report_tools import exe_and_out, finish, make_floor
from served_board import Board
from board_served import check_in_place

from browser import DevTools

EVERY_SECONDS = 1
FOLLOW_REFRESHES = 3  # refreshes a changed file may take to be served
RENEWALS = 6  # each hands the server's socket to a daemon under the new certificate
CLIENTS = 4  # asking all the time meanwhile
USER, PASSWORD = "tv-hall", "correct horse battery staple"
VIEWS = ["/", "/stations.json", "/metrics"]
HSTS = "max-age=31536000"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30",
            "-subj", f"/CN={name}", "-keyout", f"{name}.key", "-out", f"{name}.crt", cwd=folder)


def make_signed(folder, name, ca, extension):
    """A certificate for `name`, signed by the CA `ca`, with `extension`."""
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", f"/CN={name}",
            "-keyout", f"{name}.key.new", "-out", f"{name}.csr", cwd=folder)
    with open(os.path.join(folder, f"{name}.ext"), "w") as f:
        f.write(extension + "\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.crt", "-CAkey", f"{ca}.key", "-CAcreateserial",
            "-days", "30", "-extfile", f"{name}.ext", "-out", f"{name}.crt.new", cwd=folder)
    # Each put in place whole, as a renewal does.
    for suffix in ("key", "crt"):
        os.replace(os.path.join(folder, f"{name}.{suffix}.new"), os.path.join(folder, f"{name}.{suffix}"))


def password_hash(password):
    made = subprocess.run(["htpasswd", "-nbB", USER, password], capture_output=True, text=True, check=True)
    return made.stdout.strip().split(":", 1)[1]


def write_config(path, hash_, client_auth=None):
    text = f"""tls_server_config:
  cert_file: board.crt
  key_file: board.key
"""
    if client_auth:
        text += f"  client_ca_file: clients.crt\n  client_auth_type: {client_auth}\n"
    text += f"basic_auth_users:\n  {USER}: '{hash_}'\n"
    text += f"http_server_config:\n  headers:\n    Strict-Transport-Security: {HSTS}\n"
    temporary = path + ".new"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def curl(board, path, *extra):
    """curl's status for `path` at the board ("000" when there was no answer)."""
    run = run_program(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                       "--max-time", str(board.bound(ANSWER_STARTS)), *extra, board.url.rstrip("/") + path],
                      capture_output=True, text=True)
    return run.stdout


def served_certificate(board):
    return ssl.get_server_certificate(("127.0.0.1", board.port), timeout=board.bound(ANSWER_STARTS))


def same_certificate(pem, path):
    with open(path) as f:
        return ssl.PEM_cert_to_DER_cert(pem) == ssl.PEM_cert_to_DER_cert(f.read())


def check_refused_at_start(exe, folder, floor):
    failures = []
    cases = [("unknown key", "tls_server_config:\n  cert_file: board.crt\n  key_file: board.key\n  cert_flie: x\n",
              "cert_flie is not a key of tls_server_config"),
             ("untaken key", "rate_limit:\n  interval: 1s\n", "rate_limit is not supported"),
             ("costly hash", f"basic_auth_users:\n  {USER}: '{password_hash(PASSWORD).replace('$05$', '$14$')}'\n",
              "has cost 14")]
    for name, text, says in cases:
        path = os.path.join(folder, f"refused-{name.replace(' ', '-')}.yml")
        with open(path, "w") as f:
            f.write(text)
        run = run_program([exe, "--listen", "127.0.0.1:0", "--web.config.file", path, floor],
                          capture_output=True, text=True)
        if run.returncode != 2 or says not in run.stderr:
            failures.append(f"{name}: exit {run.returncode}, {run.stderr!r} (expected 2 and {says!r})")
    return failures


def check_clients(board, ca):
    failures = []
    right = ["--cacert", ca, "-u", f"{USER}:{PASSWORD}"]
    for path in VIEWS:
        for what, extra, expected in (("the password", right, "200"), ("no password", ["--cacert", ca], "401"),
                                      ("a wrong password", ["--cacert", ca, "-u", f"{USER}:wrong"], "401")):
            status = curl(board, path, *extra)
            if status != expected:
                failures.append(f"curl {path} with {what}: {status}, expected {expected}")
    plain = run_program(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
                         str(board.bound(ANSWER_STARTS)), f"http://127.0.0.1:{board.port}/stations.json"],
                        capture_output=True, text=True)
    if plain.stdout == "200":
        failures.append("plain HTTP got the view")
    if board.get("/metrics")[1].get("Strict-Transport-Security") != HSTS:
        failures.append("the header the file names is not in the answer")
    challenge = board.get("/", headers={"Authorization": "Basic bm9ib2R5Og=="})[1].get("WWW-Authenticate", "")
    if not challenge.startswith("Basic realm="):
        failures.append(f"a wrong password's answer challenges with {challenge!r}")
    # An address that keeps failing: answered without a check, and a right
    # password known before still gets in.
    statuses = [curl(board, "/metrics", "--cacert", ca, "-u", f"{USER}:guess-{i}") for i in range(12)]
    if "429" not in statuses or curl(board, "/metrics", *right) != "200":
        failures.append(f"twelve wrong passwords from one address: {statuses}, then the right one not let in")
    print("curl: every view with the password, none without it or with a wrong one, none over plain HTTP")
    return failures


def check_prometheus(board, folder, ca):
    scraper = prometheus(os.path.join(folder, "prometheus"), f"""global:
  scrape_interval: {EVERY_SECONDS}s
scrape_configs:
  - job_name: quorvel-board
    scheme: https
    tls_config: {{ca_file: '{ca}'}}
    basic_auth: {{username: '{USER}', password: '{PASSWORD}'}}
    static_configs: [{{targets: ['127.0.0.1:{board.port}']}}]
  - job_name: wrong-password
    scheme: https
    tls_config: {{ca_file: '{ca}'}}
    basic_auth: {{username: '{USER}', password: 'not it'}}
    static_configs: [{{targets: ['127.0.0.1:{board.port}']}}]
""")
    try:
        held = FOLLOW_REFRESHES * EVERY_SECONDS + scraper.bound(ANSWER_STARTS)
        wait_until(lambda: query(scraper, 'up{job="quorvel-board"} == 1') and
                   query(scraper, 'up{job="wrong-password"} == 0'),
                   "Prometheus scrapes the board over HTTPS with the password, and not with a wrong one", held)
        print("Prometheus: up over HTTPS with the password, down with a wrong one")
        return []
    except RuntimeError as e:
        return [str(e)]
    finally:
        scraper.stop()


class Clients:
    """CLIENTS threads asking the board for a view, each on a connection of
    its own and again as soon as it has its answer, until stopped; what
    failed is kept."""

    def __init__(self, board):
        self.board, self.answered, self.failed, self.going = board, 0, [], True
        self.threads = [threading.Thread(target=self._ask) for _ in range(CLIENTS)]
        for thread in self.threads:
            thread.start()

    def _ask(self):
        while self.going:
            try:
                status = self.board.get("/metrics")[0]
                if status != 200:
                    self.failed.append(f"status {status}")
            except (OSError, http.client.HTTPException) as e:
                self.failed.append(repr(e))
            self.answered += 1

    def stop(self):
        self.going = False
        for thread in self.threads:
            thread.join()


def check_renewal(board, folder, config, hash_):
    """Renewals while clients ask all the time: each is served within a few
    refreshes, and every request made meanwhile is answered in full."""
    failures = []
    follow = FOLLOW_REFRESHES * EVERY_SECONDS + board.bound(ANSWER_STARTS)
    clients = Clients(board)
    try:
        for _ in range(RENEWALS):
            make_signed(folder, "board", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost")
            wait_until(lambda: same_certificate(served_certificate(board), os.path.join(folder, "board.crt")),
                       "the renewed certificate is served", follow)
    except (RuntimeError, OSError) as e:
        failures.append(str(e))
    finally:
        clients.stop()
    if clients.failed or board.proc.poll() is not None:
        failures.append(f"while the certificate was renewed {RENEWALS} times, {len(clients.failed)} of "
                        f"{clients.answered} requests failed ({sorted(set(clients.failed))[:3]}), "
                        f"the board {'ended' if board.proc.poll() is not None else 'still serving'}")
    else:
        print(f"a certificate replaced on disk is served, with no restart: {RENEWALS} renewals, "
              f"{clients.answered} requests meanwhile, each answered")
    with open(config, "w") as f:
        f.write("tls_server_config: [this is no mapping\n")
    try:
        wait_until(lambda: "quorvel_board_web_config_last_reload_successful 0" in board.get("/metrics")[2].decode(),
                   "the board's metric says the file was not taken", follow)
        with open(board.err.name) as f:
            if "still serving under the last one taken" not in f.read():
                failures.append("the board does not say it kept the last good configuration")
    except RuntimeError as e:
        failures.append(str(e))
    write_config(config, hash_)
    try:
        wait_until(lambda: "quorvel_board_web_config_last_reload_successful 1" in board.get("/metrics")[2].decode(),
                   "the mended file is taken", follow)
    except RuntimeError as e:
        failures.append(str(e))
    return failures


def check_client_certificates(board, folder, config, hash_, ca):
    failures = []
    make_ca(folder, "clients")
    make_ca(folder, "strangers")
    make_signed(folder, "prometheus", "clients", "extendedKeyUsage=clientAuth")
    make_signed(folder, "intruder", "strangers", "extendedKeyUsage=clientAuth")
    write_config(config, hash_, "RequireAndVerifyClientCert")
    right = ["--cacert", ca, "-u", f"{USER}:{PASSWORD}"]

    def with_cert(name):
        return curl(board, "/stations.json", *right, "--cert", os.path.join(folder, f"{name}.crt"),
                    "--key", os.path.join(folder, f"{name}.key"))
    try:
        wait_until(lambda: curl(board, "/stations.json", *right) != "200",
                   "a client certificate is required", FOLLOW_REFRESHES * EVERY_SECONDS + board.bound(ANSWER_STARTS))
    except RuntimeError as e:
        failures.append(str(e))
    if with_cert("prometheus") != "200":
        failures.append(f"a client certificate the client CA signed: {with_cert('prometheus')}")
    if with_cert("intruder") == "200":
        failures.append("a client certificate of another CA got the view")
    print("client certificates: required, and only the client CA's let in")
    return failures


def check_browser(board, root, ca, expected):
    """Chromium, trusting the CA in its certificate store, loads the page
    with the password, shows every tile, and a line a station writes shows
    on it in place."""
    home = os.path.join(root, "chromium-home")
    store = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(store[4:])
    subprocess.run(["certutil", "-N", "--empty-password", "-d", store], check=True, capture_output=True)
    subprocess.run(["certutil", "-A", "-t", "C,,", "-n", "board-ca", "-i", ca, "-d", store], check=True,
                   capture_output=True)
    token = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
    with DevTools(os.path.join(root, "profile"), home=home) as devtools:
        session = devtools.open(board.url, 1280, 720, headers={"Authorization": f"Basic {token}"})
        devtools.wait(session, f"document.querySelectorAll('section.tile').length === {len(expected)}",
                      f"the page over HTTPS shows {len(expected)} tiles")
        running = next(name for name, tile in expected.items() if tile["state"] == "running")
        failures = check_in_place(devtools, session, os.path.join(root, "floor"), running, expected)
    print("Chromium: the page over HTTPS with the CA and the password, every tile, a new line in place")
    return failures


def main():
    exe, out = exe_and_out()
    root = tempfile.mkdtemp(prefix="quorvel-tls-")
    failures = []
    board = None
    try:
        folder = os.path.join(root, "web")
        os.makedirs(folder)
        floor = os.path.join(root, "floor")
        expected = make_floor(floor, 3)
        make_ca(folder, "ca")
        make_signed(folder, "board", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost")
        hash_ = password_hash(PASSWORD)
        config = os.path.join(folder, "web-config.yml")
        write_config(config, hash_)
        failures += check_refused_at_start(exe, folder, floor)
        ca = os.path.join(folder, "ca.crt")
        board = Board(exe, root, floor, extra=["--web.config.file", config],
                      tls=ssl.create_default_context(cafile=ca), auth=(USER, PASSWORD))
        if not board.url.startswith("https://"):
            failures.append(f"the board says it serves at {board.url}")
        failures += check_clients(board, ca)
        failures += check_browser(board, root, ca, expected)
        failures += check_prometheus(board, root, ca)
        failures += check_renewal(board, folder, config, hash_)
        failures += check_client_certificates(board, folder, config, hash_, ca)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        failures.append(str(e))
    finally:
        if board is not None:
            board.stop()
            shutil.copy(board.err.name, os.path.join(out, "board-tls.err"))
        shutil.rmtree(root, ignore_errors=True)
    return finish("the board behind TLS and a password", failures)


if __name__ == "__main__":
    sys.exit(main())
