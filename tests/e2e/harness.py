"""Runs the real executable from a fresh temporary folder (it writes beside itself)."""
import base64
import gzip
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("QL_BINARY", "")
EXE_NAME = os.path.basename(BINARY)
RULE56 = "  " + "=" * 56


PAGE_NAME = "青鸾书匣-离线版.html"
DATA_PIECE = re.compile(r'<script type="text/plain">([A-Za-z0-9+/=]*)</script><script>unpackPiece\(\)</script>')


def page_payload(page_bytes):
    """The payload of a built page: the Base64 pieces joined, unpacked and read as JSON."""
    packed = "".join(DATA_PIECE.findall(page_bytes.decode("utf-8")))
    if not packed:
        raise AssertionError("the page holds no payload")
    return json.loads(gzip.decompress(base64.b64decode(packed, validate=True)).decode("utf-8"))


def snippets_by_name(manifest_bytes):
    """The snippet of each record of a manifest, by file name."""
    records = [json.loads(line) for line in manifest_bytes.split(b"\r\n")[1:-1]]
    return {record["n"]: record["t"] for record in records}


def screen_lines(text):
    """The lines as they pass on the screen: a line rewritten in place (after a CR) is one line
    of its own, and the wiping of it (spaces alone) is none."""
    return [part.rstrip(" ") for line in text.split("\n") for part in line.split("\r")
            if part.strip(" ") or part == "" and "\r" not in line]


class Result:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err


class AppTestCase(unittest.TestCase):
    """Each test gets its own folder holding a copy of the executable."""

    maxDiff = None

    def setUp(self):
        if not BINARY:
            self.skipTest("QL_BINARY is not set")
        self.dir = tempfile.mkdtemp(prefix="ql-e2e-")
        self.app = os.path.join(self.dir, "app")
        os.mkdir(self.app)
        self.exe = os.path.join(self.app, EXE_NAME)
        shutil.copy2(BINARY, self.exe)
        self.machine = socket.gethostname() or "unknown-pc"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def app_file(self, *parts):
        return os.path.join(self.app, *parts)

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def run_app(self, *args, stdin=b"", cwd=None, timeout=60):
        proc = subprocess.run([self.exe, *args], input=stdin, cwd=cwd or self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Result(proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8"))

    def run_in_console(self, *args, answer=b"\n", wait_for="按回车键关闭", interrupt=False,
                       exe=None, cwd=None):
        """Runs the program (or `exe`) on a terminal, as a double-click would on a console: waits
        for `wait_for` on its output, then types `answer` (or presses Ctrl+C). Returns a Result
        with the terminal's text, its line ends made "\n"."""
        leader, follower = pty.openpty()
        proc = subprocess.Popen([exe or self.exe, *args], cwd=cwd or self.dir, stdin=follower,
                                stdout=follower, stderr=subprocess.PIPE, start_new_session=True)
        os.close(follower)
        seen = b""
        deadline = time.time() + 30
        while wait_for.encode() not in seen and time.time() < deadline:
            ready, _, _ = select.select([leader], [], [], 0.1)
            if ready:
                seen += os.read(leader, 65536)
        if interrupt:
            proc.send_signal(signal.SIGINT)
        else:
            os.write(leader, answer)
        proc.wait(timeout=30)
        while True:
            ready, _, _ = select.select([leader], [], [], 0.2)
            try:
                chunk = os.read(leader, 65536) if ready else b""
            except OSError:  # the terminal closed with the process
                chunk = b""
            if not chunk:
                break
            seen += chunk
        os.close(leader)
        err = proc.stderr.read().decode("utf-8")
        proc.stderr.close()
        return Result(proc.returncode, seen.decode("utf-8").replace("\r\n", "\n"), err)

    def banner(self):
        return "\n".join(["", RULE56, "   青鸾书匣 v1.3", RULE56, "  本机名称：" + self.machine, "", ""])

    def manifest_path(self):
        return self.app_file("manifests", "manifest-%s.jsonl" % self.machine)

    def interrupt_at(self, args, marker, given=b""):
        """Starts the program, feeds `given` and keeps the input open, waits until `marker`
        appears on its output, sends Ctrl+C."""
        proc = subprocess.Popen([self.exe, *args], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if given:
            proc.stdin.write(given)
            proc.stdin.flush()
        os.set_blocking(proc.stdout.fileno(), False)
        seen = b""
        deadline = time.time() + 30
        while marker.encode() not in seen and time.time() < deadline:
            chunk = proc.stdout.read()
            if chunk:
                seen += chunk
            else:
                time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        os.set_blocking(proc.stdout.fileno(), True)
        rest, err = proc.communicate(timeout=30)
        return Result(proc.returncode, (seen + rest).decode("utf-8"), err.decode("utf-8"))
