"""The network edition server, run for real from a fresh folder, and the real client against it.

The server binary comes from QL_SERVER_BINARY, the client from QL_BINARY. Each server gets its
own folder (it writes its settings and data beside itself) and a free port on 127.0.0.1; its
console output is collected line by line while it runs.
"""
import base64
import gzip
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import AppTestCase, BINARY, page_payload

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from fake_server import closed_port  # noqa: E402

SERVER_BINARY = os.environ.get("QL_SERVER_BINARY", "")
SETTINGS_NAME = "网络版设置.ini"
TOKEN = "密钥 Q7x9+/~._-z"      # as the client tests use: a space, Chinese, form-encoding marks
SECOND_TOKEN = "t2-Zk3"
PASSWORD = "pw-Hq8"
SECRETS = ("Q7x9", "%E5%AF%86", "Zk3", "Hq8")


NAME_AND_RUN = "import os, socket, sys; socket.sethostname(sys.argv[1]); os.execv(sys.argv[2], sys.argv[2:])"


def clean_env():
    return {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}


def can_name_machines():
    """Whether this machine lets a child take a host name of its own (a UTS namespace)."""
    if not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "--uts", sys.executable, "-c", NAME_AND_RUN, "探针-x", "/bin/true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def settings_text(port, base="/so", max_manifest_mb=512, timeout=60,
                  tokens=(("教务处", TOKEN), ("财务", SECOND_TOKEN)), password=PASSWORD,
                  server=None, limits=None):
    """`server` and `limits` add keys to their sections, as {key: value}."""
    lines = ["[server]", "listen = 127.0.0.1", "port = %d" % port, "base = %s" % base,
             "data = data", "threads = 4"]
    lines += ["%s = %s" % item for item in (server or {}).items()]
    lines += ["", "[tokens]"]
    lines += ["%s = %s" % (label, secret.replace("%", "%%")) for label, secret in tokens]
    lines += ["", "[search]", "password = %s" % password, "",
              "[limits]", "max_manifest_mb = %d" % max_manifest_mb, "timeout = %d" % timeout]
    lines += ["%s = %s" % item for item in (limits or {}).items()]
    return "\n".join(lines + [""])


class ServerProcess:
    """One running server; `lines` is its console output so far."""

    def __init__(self, folder, command_prefix=()):
        self.folder = folder
        self.exe = os.path.join(folder, os.path.basename(SERVER_BINARY))
        self.command_prefix = list(command_prefix)
        self.proc = None
        self.lines = []
        self.lock = threading.Lock()
        self.port = None

    def start(self, wait_for="正在监听"):
        """Starts the server and waits for `wait_for`; when that is the line that it listens, also
        for the stored manifests to be read and the index opened (it listens first and does
        those after)."""
        self.lines = []
        self.proc = subprocess.Popen(self.command_prefix + [self.exe], cwd=self.folder,
                                     env=clean_env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, args=(self.proc,), daemon=True).start()
        line = self.wait_for(wait_for)
        found = re.search(r"端口 (\d+)", line)
        if found:
            self.port = int(found.group(1))
        if wait_for == "正在监听":
            self.wait_for("台电脑的清单，共")
            self.wait_for("索引已打开")
        return self

    def _read(self, proc):
        with proc.stdout:
            for raw in proc.stdout:
                with self.lock:
                    self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_for(self, text, after=0, timeout=120):
        """The first line from index `after` on that holds `text`, waiting for it to come."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                for line in self.lines[after:]:
                    if text in line:
                        return line
            if self.proc.poll() is not None:
                time.sleep(0.2)
                with self.lock:
                    for line in self.lines[after:]:
                        if text in line:
                            return line
                raise AssertionError("the server ended (status %s) without %r:\n%s"
                                     % (self.proc.returncode, text, "\n".join(self.lines)))
            time.sleep(0.02)
        raise AssertionError("no %r from the server:\n%s" % (text, "\n".join(self.lines)))

    def output(self):
        with self.lock:
            return "\n".join(self.lines)

    def line_count(self):
        with self.lock:
            return len(self.lines)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()


class NetServerTestCase(AppTestCase):
    """A server in its own folder per test, and the client (AppTestCase) pointed at it."""

    server_settings = {}

    def setUp(self):
        if not SERVER_BINARY:
            self.skipTest("QL_SERVER_BINARY is not set")
        super().setUp()
        self.srv_dir = self.path("srv")
        os.mkdir(self.srv_dir)
        shutil.copy2(SERVER_BINARY, os.path.join(self.srv_dir, os.path.basename(SERVER_BINARY)))
        self.port = closed_port()
        self.write(os.path.join(self.srv_dir, SETTINGS_NAME),
                   settings_text(self.port, **self.server_settings))
        self.server = ServerProcess(self.srv_dir)
        self.addCleanup(self.check_log_has_no_secrets)
        self.addCleanup(self.server.stop)

    def check_log_has_no_secrets(self):
        text = self.server.output()
        for secret in SECRETS:
            self.assertNotIn(secret, text, "a secret reached the server's log")

    @property
    def base(self):
        return "http://127.0.0.1:%d/so" % self.port

    def configure(self, server=None, token=TOKEN, app=None):
        self.write(os.path.join(app or self.app, "set.ini"),
                   "[cloud]\nserver = %s\ntoken = %s\n" % (server or self.base, token))

    def stored_manifests(self):
        """Stored manifests by machine name (from each file's header line)."""
        folder = os.path.join(self.srv_dir, "data", "manifests")
        stored = {}
        for name in os.listdir(folder):
            if name.startswith("manifest-") and name.endswith(".jsonl"):
                data = self.read(os.path.join(folder, name))
                stored[json.loads(data.split(b"\n", 1)[0])["machine"]] = data
        return stored

    def run_client(self, *args, app=None, machine=None, timeout=300):
        """Runs the client (in its own host name when `machine` is given); (status, output)."""
        exe = os.path.join(app or self.app, os.path.basename(BINARY))
        command = [exe, *args]
        if machine:
            # The hostname tool refuses Chinese names; the system call takes any bytes.
            command = ["unshare", "--uts", sys.executable, "-c", NAME_AND_RUN, machine] + command
        proc = subprocess.run(command, input=b"", cwd=self.dir, env=clean_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return proc.returncode, proc.stdout.decode("utf-8") + proc.stderr.decode("utf-8")

    def new_app(self, name):
        """Another client folder, for a second machine."""
        app = self.path(name)
        os.mkdir(app)
        shutil.copy2(BINARY, os.path.join(app, os.path.basename(BINARY)))
        return app

    def client_manifest(self, app=None, machine=None):
        folder = os.path.join(app or self.app, "manifests")
        [name] = [f for f in os.listdir(folder) if machine is None or f == "manifest-%s.jsonl" % machine]
        return self.read(os.path.join(folder, name))

    def http(self, method, path, body=None, headers=None):
        """(status, headers as a dict with lower-case names, body) of one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return (response.status, {k.lower(): v for k, v in response.getheaders()},
                    response.read())
        finally:
            connection.close()

    def page_payload(self, password=PASSWORD):
        """The packed data of the served search page, once it has been built."""
        auth = base64.b64encode(("someone:" + password).encode()).decode()
        status, headers, body = self.http("GET", "/so/", headers={
            "Authorization": "Basic " + auth, "Accept-Encoding": "gzip"})
        if status != 200:
            return status, headers, None
        return status, headers, page_payload(gzip.decompress(body))

    def docs(self, name, files):
        """A folder of documents to scan: {relative name: text}."""
        folder = self.path(name)
        for rel, text in files.items():
            self.write(os.path.join(folder, rel), text)
        return folder
