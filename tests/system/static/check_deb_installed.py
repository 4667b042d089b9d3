#!/usr/bin/env python3
"""The Debian package as plant IT follows the documentation, word for word,
on a machine of its own: the package's files are laid over /usr and /etc,
/srv is a floor of stations, and the loopback is the machine's own (a
private mount and network namespace, so the default ports are free and
nothing of this host changes).

- Every YAML block the documentation shows is checked by the real tool
  (promtool check config or rules, amtool check-config), with the
  package's files where the blocks name them; a block that says it is a
  shipped example is that file, byte for byte.
- The service's settings are edited as the documentation says (the
  stations named), and the unit's command, built from them as systemd
  builds it, runs as an unprivileged user (systemd gives the service a
  dynamic one), at the default address.
- Prometheus and Alertmanager start from the shipped examples, on their
  default ports, with only their waits made short (intervals, the rules'
  `for`, the route's waits) and the chat webhook's address this check's
  own: Prometheus scrapes the board at the default address, a station in
  error fires its alert into Alertmanager, and the board stopped reaches
  the webhook as QuorvelBoardDown.
- TLS and passwords as the documentation sets them up: the package's
  postinst makes its group, openssl the CA and the board's certificate,
  htpasswd the users' hashes into the shipped web-config.yml; the service
  runs as a user of systemd's dynamic range whose one other group is the
  package's, in a user namespace of its own, as the unit has it (systemd
  itself does not run here), and reads the key that other users cannot; curl with the CA and the password gets the metrics at the
  documentation's name, Prometheus from the shipped prometheus-tls.yml
  scrapes it, and a certificate renewed by the same commands is served
  with no restart.

    check_deb_installed.py DEB DOCS...

Needs root (it enters the namespaces itself), overlayfs and iproute2.
"""

import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
from check_deb import SETTINGS, UNIT, settings_of, unit_command
from monitoring import Webhook, alertmanager, prometheus, query
from pace import ANSWER_STARTS, run_program, wait_until
from report_tools import finish, make_floor
from served_board import Board

EXAMPLES = "/usr/share/doc/quorvel-report/examples"
FLOOR = "/srv/stations"  # as the documentation names it
PROMETHEUS_PORT = 9090  # Prometheus' and Alertmanager's own defaults
ALERTMANAGER_PORT = 9093
STEP_SECONDS = 1  # each wait of the monitoring, made short
BOARD_NAME = "collector.plant.example"  # the documentation's name of the collecting machine
CONFIG_FOLDER = "/etc/quorvel-board"
SERVICE_UID = 61184  # the first of systemd's dynamic users
USERS = {"tv-hall": "a TV in the hall", "prometheus": "scrapes the board"}  # and their passwords
INSIDE = "QUORVEL_DEB_INSTALLED_INSIDE"
FENCE = re.compile(r"(?:`([^`\n]+\.yml)`[^\n]*\n\n?)?```yaml\n(.*?)```", re.S)


def enter_namespaces():
    """Runs this check again in a private mount and network namespace."""
    command = ["unshare", "--mount", "--net", "--fork", sys.executable, *sys.argv]
    return subprocess.run(command, env=dict(os.environ, **{INSIDE: "1"})).returncode


def install(deb, scratch):
    """The package's files over /usr and /etc, as if installed; a floor
    in /srv; the loopback up."""
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    files = os.path.join(scratch, "package")
    subprocess.run(["dpkg-deb", "-x", deb, files], check=True)
    subprocess.run(["dpkg-deb", "-e", deb, os.path.join(files, "DEBIAN")], check=True)
    for top in ("usr", "etc"):
        upper, work = os.path.join(scratch, top + "-upper"), os.path.join(scratch, top + "-work")
        os.makedirs(upper)
        os.makedirs(work)
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        f"lowerdir={files}/{top}:/{top},upperdir={upper},workdir={work}", f"/{top}"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/srv"], check=True)
    return files


def doc_blocks(docs):
    """(document, shipped file or None, text) of each YAML block."""
    for doc in docs:
        with open(doc) as f:
            for match in FENCE.finditer(f.read()):
                yield doc, match[1], match[2]


def check_docs(docs, scratch):
    failures = []
    blocks = list(doc_blocks(docs))
    if not blocks:
        return [f"no YAML block in {docs}"]
    for i, (doc, shipped, text) in enumerate(blocks):
        where = f"{os.path.basename(doc)}'s block {i + 1}" + (f" ({shipped})" if shipped else "")
        if shipped and shipped.startswith(EXAMPLES):
            with open(shipped) as f:
                if f.read() != text:
                    failures.append(f"{where} is not the shipped file")
        path = os.path.join(scratch, f"block-{i}.yml")
        with open(path, "w") as f:
            f.write(text)
        if re.search(r"^(tls_server_config|basic_auth_users):", text, re.M):
            # Beside a certificate and key of its own names, as the
            # documentation makes them.
            make_certificate(scratch, "board", "127.0.0.1")
            command = ["promtool", "check", "web-config", path]
        elif re.search(r"^route:", text, re.M):
            command = ["amtool", "check-config", path]
        elif re.search(r"^groups:", text, re.M):
            command = ["promtool", "check", "rules", path]
        else:
            command = ["promtool", "check", "config", path]
        run = run_program(command, capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"{where}: {' '.join(command[:-1])}: {run.stdout}{run.stderr}")
    print(f"{len(blocks)} YAML blocks of the documentation checked")
    return failures


def edited_settings(**values):
    """The shipped settings with `values` filled in, as sudoedit leaves them."""
    with open(SETTINGS) as f:
        text = f.read()
    for key, value in values.items():
        text, named = re.subn(rf'^{key}="[^"]*"$', f'{key}="{value}"', text, flags=re.M)
        if named != 1:
            raise RuntimeError(f"{SETTINGS} has no {key} line to fill in")
    with open(SETTINGS, "w") as f:
        f.write(text)
    return settings_of(SETTINGS)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificate(folder, name, host):
    """A self-signed certificate NAME.crt and its key NAME.key for `host`."""
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30",
            "-subj", f"/CN={host}", "-keyout", os.path.join(folder, f"{name}.key"),
            "-out", os.path.join(folder, f"{name}.crt"))


def make_board_certificate(ca):
    """The board's key and certificate, by the documentation's commands."""
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", f"/CN={BOARD_NAME}",
            "-addext", f"subjectAltName=DNS:{BOARD_NAME}", "-keyout", f"{CONFIG_FOLDER}/board.key",
            "-out", f"{CONFIG_FOLDER}/board.csr")
    openssl("x509", "-req", "-in", f"{CONFIG_FOLDER}/board.csr", "-CA", f"{ca}.crt", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-copy_extensions", "copy", "-days", "825", "-out", f"{CONFIG_FOLDER}/board.crt")
    subprocess.run(["chgrp", "quorvel-board", f"{CONFIG_FOLDER}/board.key", f"{CONFIG_FOLDER}/board.crt"], check=True)
    os.chmod(f"{CONFIG_FOLDER}/board.key", 0o640)


def short_waits(text):
    """A shipped config with its waits made STEP_SECONDS: nothing else."""
    text = re.sub(r"\b(scrape_interval|evaluation_interval): \S+", rf"\1: {STEP_SECONDS}s", text)
    return re.sub(r"^route:\n", f"route:\n  group_wait: {STEP_SECONDS}s\n  group_interval: {STEP_SECONDS}s\n",
                  text, flags=re.M)


def monitoring(scratch, hook):
    """Alertmanager and Prometheus from the shipped examples."""
    with open(os.path.join(EXAMPLES, "alertmanager.yml")) as f:
        managed = short_waits(f.read()).replace("https://chat.plant.example/hooks/quorvel", hook.url)
    with open("/usr/share/quorvel-report/prometheus/quorvel-rules.yml") as f:
        rules = re.sub(r"for: \d+m", f"for: {STEP_SECONDS}s", f.read())
    quick_rules = os.path.join(scratch, "quorvel-rules.yml")
    with open(quick_rules, "w") as f:
        f.write(rules)
    with open(os.path.join(EXAMPLES, "prometheus.yml")) as f:
        scraping = short_waits(f.read()).replace("/usr/share/quorvel-report/prometheus/quorvel-rules.yml", quick_rules)
    manager = alertmanager(os.path.join(scratch, "alertmanager"), managed, port=ALERTMANAGER_PORT)
    return manager, prometheus(os.path.join(scratch, "prometheus"), scraping, port=PROMETHEUS_PORT)


def check_service(files, scratch):
    failures = []
    expected = make_floor(FLOOR, 5)
    errors = sorted(name for name, tile in expected.items() if tile["state"] == "error")
    settings = edited_settings(QUORVEL_BOARD_STATIONS=FLOOR)
    command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
               *unit_command(files + UNIT, "ExecStart", settings)]
    board = Board(None, scratch, "service", command=command)
    hook = Webhook()
    running = []
    try:
        if board.port != int(settings["QUORVEL_BOARD_LISTEN"].rsplit(":", 1)[1]):
            failures.append(f"the service serves on {board.port}, not at {settings['QUORVEL_BOARD_LISTEN']}")
        running += monitoring(scratch, hook)
        manager, scraper = running
        held = 5 * STEP_SECONDS + max(server.bound(ANSWER_STARTS) for server in running + [board])

        def firing(alert):
            return [a for a in query(scraper, f'ALERTS{{alertname="{alert}",alertstate="firing"}}')]
        wait_until(lambda: query(scraper, 'up{job="quorvel-board",instance="localhost:9464"} == 1'),
                   "Prometheus scrapes the board at the default address", held)
        wait_until(lambda: sorted(a["metric"]["station"] for a in firing("QuorvelStationError")) == errors,
                   f"the stations in error ({errors}) fire their alert", held)
        wait_until(lambda: any(a["labels"].get("alertname") == "QuorvelStationError"
                               for a in manager.get("/api/v2/alerts") or []),
                   "Alertmanager holds the stations' alerts", held)
        board.stop()
        wait_until(lambda: [a for a in hook.alerts("firing") if a["labels"].get("alertname") == "QuorvelBoardDown"],
                   "the board's being down reaches the chat webhook", held)
        print("the service at the default address, scraped; its alerts reached Alertmanager and the webhook")
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        for server in reversed(running):
            server.stop()
        if board.proc.poll() is None:
            board.stop()
        hook.stop()
    return failures


def set_up_tls(files, scratch):
    """The group, the certificate, the users and the settings, as the
    documentation makes them; the CA's own files in `scratch`."""
    subprocess.run(["sh", os.path.join(files, "DEBIAN", "postinst"), "configure"], check=True)
    ca = os.path.join(scratch, "board-ca")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650",
            "-subj", "/CN=Plant board CA", "-keyout", f"{ca}.key", "-out", f"{ca}.crt")
    make_board_certificate(ca)
    config = f"{CONFIG_FOLDER}/web-config.yml"
    subprocess.run(["install", "-m", "0640", "-g", "quorvel-board", f"{EXAMPLES}/web-config.yml", f"{CONFIG_FOLDER}/"],
                   check=True)
    with open(config, "a") as f:
        for user, password in USERS.items():
            made = subprocess.run(["htpasswd", "-nbB", user, password], capture_output=True, text=True, check=True)
            f.write(f"  {user}: '{made.stdout.strip().split(':', 1)[1]}'\n")
    with open("/etc/hosts", "a") as f:
        f.write(f"127.0.0.1 {BOARD_NAME}\n")
    return ca, edited_settings(QUORVEL_BOARD_WEB_CONFIG=config)


def as_service(command):
    """`command` with the credentials the unit gives: a dynamic user, the
    package's group as its one supplementary group, and a user namespace
    of its own in which that group is nobody's (PrivateUsers=yes)."""
    group = subprocess.run(["getent", "group", "quorvel-board"], capture_output=True, text=True,
                           check=True).stdout.split(":")[2]
    return ["setpriv", f"--reuid={SERVICE_UID}", f"--regid={SERVICE_UID}", f"--groups={group}",
            "unshare", "--user", f"--map-user={SERVICE_UID}", f"--map-group={SERVICE_UID}", *command]


def check_tls_service(files, scratch):
    failures = []
    ca, settings = set_up_tls(files, scratch)
    stranger = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "cat",
                               f"{CONFIG_FOLDER}/board.key"], capture_output=True)
    if stranger.returncode == 0:
        failures.append("another user can read the board's key")
    context = ssl.create_default_context(cafile=f"{ca}.crt")
    context.check_hostname = False  # the helper asks 127.0.0.1; curl below asks by name
    user, password = next(iter(USERS.items()))
    board = Board(None, scratch, "service-tls", tls=context, auth=(user, password),
                  command=as_service(unit_command(files + UNIT, "ExecStart", settings)))
    scraper = None
    try:
        port = board.port
        url = f"https://{BOARD_NAME}:{port}/metrics"
        fetched = run_program(["curl", "-s", "--cacert", f"{ca}.crt", "-u", f"{user}:{password}", url],
                              capture_output=True, text=True)
        if "quorvel_board_stations" not in fetched.stdout:
            failures.append(f"curl {url} with the CA and the password: {fetched.stdout[:200]!r} {fetched.stderr!r}")
        os.makedirs("/etc/prometheus", exist_ok=True)
        shutil.copy(f"{ca}.crt", "/etc/prometheus/quorvel-board-ca.crt")
        with open("/etc/prometheus/quorvel-board.password", "w") as f:
            f.write(USERS["prometheus"])
        with open(os.path.join(EXAMPLES, "prometheus-tls.yml")) as f:
            scraping = short_waits(f.read())
        scraper = prometheus(os.path.join(scratch, "prometheus-tls"), scraping, port=PROMETHEUS_PORT)
        held = 5 * STEP_SECONDS + max(server.bound(ANSWER_STARTS) for server in (scraper, board))
        wait_until(lambda: query(scraper, f'up{{job="quorvel-board",instance="{BOARD_NAME}:9464"}} == 1'),
                   "Prometheus from prometheus-tls.yml scrapes the board over TLS with the password", held)
        before = ssl.get_server_certificate(("127.0.0.1", port))
        make_board_certificate(ca)
        with open(f"{CONFIG_FOLDER}/board.crt") as f:
            renewed = ssl.PEM_cert_to_DER_cert(f.read())
        wait_until(lambda: ssl.PEM_cert_to_DER_cert(ssl.get_server_certificate(("127.0.0.1", port))) == renewed,
                   "the renewed certificate is served, with no restart", held)
        if board.proc.poll() is not None or ssl.PEM_cert_to_DER_cert(before) == renewed:
            failures.append("the certificate was not renewed in place")
        print("the service over TLS with passwords, its key readable by it alone, scraped, and renewed in place")
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        if scraper is not None:
            scraper.stop()
        board.stop()
    return failures


def main():
    if os.environ.get(INSIDE) != "1":
        return enter_namespaces()
    deb, docs = sys.argv[1], sys.argv[2:]
    scratch = tempfile.mkdtemp(prefix="quorvel-installed-")
    failures = []
    try:
        files = install(deb, scratch)
        failures += check_docs(docs, scratch)
        failures += check_service(files, scratch)
        failures += check_tls_service(files, scratch)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        failures.append(str(e))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return finish("the package as the documentation installs it", failures)


if __name__ == "__main__":
    sys.exit(main())
