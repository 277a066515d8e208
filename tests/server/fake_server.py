"""A stand-in for the network edition's server, for the end-to-end tests.

It listens on 127.0.0.1 only, parses every multipart body strictly (exact framing, exact field
order, exact boundary form), implements the connection test, the direct upload and the chunk
protocol, and lets a test inject one fault per matching request. Everything it sees is recorded,
so that tests can check requests after the run; every protocol violation is recorded in
`violations` and answered with status 400.
"""
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import threading
import time
import tempfile
import urllib.parse

BOUNDARY_RE = re.compile(r"----Quorrin([0-9a-f]{32})")
HEX32_RE = re.compile(r"[0-9a-f]{32}")

INIT_FIELDS = ["action", "token", "upload", "name", "total", "size"]
CHUNK_FIELDS = ["action", "token", "upload", "index", "total"]
FINISH_FIELDS = ["action", "token", "upload", "total", "name"]
ABORT_FIELDS = ["action", "token", "upload"]
CHUNK_SIZE = 921600


class Violation(Exception):
    pass


class Stream:
    """A body of `size` filler bytes made while it is sent, so that a test can offer far more than
    the client should ever take; `announce` sends Content-Length, else the close ends the body."""

    def __init__(self, size, announce=True):
        self.size = size
        self.announce = announce


def is_uuid4_hex(text):
    return bool(HEX32_RE.fullmatch(text)) and text[12] == "4" and text[16] in "89ab"


def parse_multipart(content_type, body):
    """Returns (boundary, [(name, value)], [(name, filename, bytes)]) or raises Violation."""
    prefix = "multipart/form-data; boundary="
    if not content_type.startswith(prefix):
        raise Violation("content type %r" % content_type)
    boundary = content_type[len(prefix):]
    m = BOUNDARY_RE.fullmatch(boundary)
    if not m or not is_uuid4_hex(m.group(1)):
        raise Violation("boundary %r" % boundary)
    delimiter = b"--" + boundary.encode()
    fields, files = [], []
    pos = 0
    while True:
        if body.startswith(delimiter + b"--\r\n", pos):
            if pos + len(delimiter) + 4 != len(body):
                raise Violation("bytes after the closing delimiter")
            return boundary, fields, files
        if not body.startswith(delimiter + b"\r\n", pos):
            raise Violation("expected a delimiter at byte %d" % pos)
        pos += len(delimiter) + 2
        end = body.find(b"\r\n", pos)
        if end < 0:
            raise Violation("unterminated part header")
        header = body[pos:end].decode("utf-8")
        pos = end + 2
        m = re.fullmatch(r'Content-Disposition: form-data; name="([^"]*)"(?:; filename="([^"]*)")?',
                         header)
        if not m:
            raise Violation("part header %r" % header)
        if m.group(2) is not None:
            ctype = b"Content-Type: application/octet-stream\r\n\r\n"
            if not body.startswith(ctype, pos):
                raise Violation("file part without its content type")
            pos += len(ctype)
        else:
            if not body.startswith(b"\r\n", pos):
                raise Violation("field header not followed by an empty line")
            if files:
                raise Violation("field %r after a file part" % m.group(1))
            pos += 2
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise Violation("part value without a following delimiter")
        value = body[pos:end]
        pos = end + 2
        if m.group(2) is not None:
            files.append((m.group(1), m.group(2), value))
        else:
            fields.append((m.group(1), value.decode("utf-8")))


class Request:
    def __init__(self, method, path, query, headers, body):
        self.method = method
        self.path = path
        self.query = query          # the raw query text
        self.headers = headers      # list of (name, value) as received
        self.body = body
        self.boundary = None
        self.fields = []
        self.files = []

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if values else None

    def field(self, name):
        return dict(self.fields).get(name)

    @property
    def action(self):
        return self.field("action")


class FakeServer:
    """Start with start(); `token` is the only accepted token."""

    def __init__(self, token, tls_dir=None):
        self.token = token
        self.tls_dir = tls_dir
        self.lock = threading.Lock()
        self.requests = []
        self.violations = []
        self.faults = []          # [(match dict, fault dict)], each used once, in order
        self.machines = []        # the connection test's reply
        self.machines_key = "machines"
        self.reply_prefix = b""   # noise before the marker in successful replies
        self.uploads = {}         # file name -> bytes, after a direct upload or a finish
        self.sessions = {}        # upload id -> {"name", "total", "size", "chunks"}
        self.aborted = []
        self.tls_failures = []    # handshake errors seen by the server, e.g. the client's alert
        self.connections = 0      # connections accepted (for TLS: with a completed handshake)
        self.streamed = []        # bytes of each Stream body sent before it ended or the client left
        self.httpd = None

    # ---- life cycle ----

    def start(self):
        handler = self._handler_class()
        self.httpd = _Server(("127.0.0.1", 0), handler)
        self.httpd.owner = self
        if self.tls_dir:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*make_self_signed(self.tls_dir))
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    @property
    def base(self):
        scheme = "https" if self.tls_dir else "http"
        return "%s://127.0.0.1:%d" % (scheme, self.httpd.server_address[1])

    # ---- test controls ----

    def fail(self, fault, **match):
        """Queues `fault` for the next request whose path / fields match `match`."""
        self.faults.append((match, fault))

    def settle(self, condition, attempts=100):
        """Whether `condition()` holds, waiting a little for the server thread to record it."""
        for _ in range(attempts):
            with self.lock:
                if condition():
                    return True
            time.sleep(0.05)
        return False

    def requests_to(self, path, action=None):
        return [r for r in self.requests if r.path == path and (action is None or r.action == action)]

    # ---- request handling ----

    def _take_fault(self, request):
        with self.lock:
            for i, (match, fault) in enumerate(self.faults):
                if all((request.path if k == "path" else request.field(k)) == v
                       for k, v in match.items()):
                    del self.faults[i]
                    return fault
        return None

    def _handle(self, request):
        """Returns (status, content type, body bytes or a Stream[, bytes announced but never sent
        [, reason phrase]]), or None to drop the connection without a reply."""
        if request.method == "POST":
            if request.header("User-Agent") != "quorrin/1.3":
                raise Violation("User-Agent %r" % request.header("User-Agent"))
            length = request.header("Content-Length")
            if length is None or int(length) != len(request.body):
                raise Violation("Content-Length %r for %d bytes" % (length, len(request.body)))
            request.boundary, request.fields, request.files = parse_multipart(
                request.header("Content-Type") or "", request.body)
        fault = self._take_fault(request)
        if fault is not None and "hold" in fault:
            # Keeps the client waiting until the test lets go (bounded, so no thread hangs on).
            fault["hold"].wait(60)
            fault = None
        if fault is not None:
            if fault.get("drop"):
                return None
            return (fault.get("status", 200), fault.get("ctype", "text/html"), fault["body"],
                    fault.get("missing", 0), fault.get("reason"))
        route = {
            ("GET", "/api/machines.php"): self._machines,
            ("POST", "/api/upload.php"): self._upload,
            ("POST", "/api/chunk.php"): self._chunk,
        }.get((request.method, request.path))
        if route is None:
            return 404, "text/plain", b"not found"
        return route(request)

    def _json(self, obj, status=200):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        if status == 200:
            body = self.reply_prefix + body
        return status, "application/json", body

    def _refuse_token(self, token):
        if token != self.token:
            return self._json({"ok": False, "msg": "密钥错误"}, status=403)
        return None

    def _machines(self, request):
        params = urllib.parse.parse_qs(request.query, keep_blank_values=True)
        refused = self._refuse_token(params.get("token", [None])[0])
        if refused:
            return refused
        return self._json({"ok": True, self.machines_key: self.machines})

    def _result(self, content):
        rows = max(content.count(b"\n") - 1, 0)
        return {"ok": True, "result": {"rows": rows, "total": rows + 1000, "sec": 0.25}}

    def _upload(self, request):
        if [name for name, _ in request.fields] != ["token"]:
            raise Violation("upload fields %r" % request.fields)
        if len(request.files) != 1 or request.files[0][0] != "file":
            raise Violation("upload file parts %r" % [f[:2] for f in request.files])
        refused = self._refuse_token(request.field("token"))
        if refused:
            return refused
        _, filename, content = request.files[0]
        self.uploads[filename] = content
        return self._json(self._result(content))

    def _chunk(self, request):
        names = [name for name, _ in request.fields]
        action = request.action
        expected = {"init": INIT_FIELDS, "chunk": CHUNK_FIELDS, "finish": FINISH_FIELDS,
                    "abort": ABORT_FIELDS}.get(action)
        if names != expected:
            raise Violation("%s fields %r" % (action, names))
        if action == "chunk":
            if len(request.files) != 1 or request.files[0][:2] != ("data", "part"):
                raise Violation("chunk file parts %r" % [f[:2] for f in request.files])
        elif request.files:
            raise Violation("%s with a file part" % action)
        refused = self._refuse_token(request.field("token"))
        if refused:
            return refused
        uid = request.field("upload")
        if not is_uuid4_hex(uid):
            raise Violation("upload id %r" % uid)
        if action == "init":
            self.sessions[uid] = {"name": request.field("name"), "total": int(request.field("total")),
                                  "size": int(request.field("size")), "chunks": []}
            return self._json({"ok": True})
        session = self.sessions.get(uid)
        if session is None:
            raise Violation("%s for an unknown upload" % action)
        if action == "abort":
            self.aborted.append(uid)
            del self.sessions[uid]
            return self._json({"ok": True})
        if int(request.field("total")) != session["total"]:
            raise Violation("total changed within an upload")
        if action == "chunk":
            index = int(request.field("index"))
            if index != len(session["chunks"]):
                raise Violation("chunk %d out of order" % index)
            session["chunks"].append(request.files[0][2])
            return self._json({"ok": True})
        # finish
        if request.field("name") != session["name"] or len(session["chunks"]) != session["total"]:
            raise Violation("finish before all chunks arrived")
        content = b"".join(session["chunks"])
        if len(content) != session["size"]:
            raise Violation("assembled %d bytes, announced %d" % (len(content), session["size"]))
        self.uploads[session["name"]] = content
        return self._json(self._result(content))

    def _handler_class(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _serve(self, method):
                url = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(method, url.path, url.query, list(self.headers.items()), body)
                with server.lock:
                    server.requests.append(request)
                try:
                    reply = server._handle(request)
                except (Violation, ValueError, UnicodeDecodeError) as e:
                    with server.lock:
                        server.violations.append("%s %s: %s" % (method, url.path, e))
                    reply = (400, "text/plain", b"protocol violation")
                if reply is None:
                    self.close_connection = True
                    return
                status, ctype, payload, missing, reason = (reply + (0, None))[:5]
                if isinstance(payload, Stream):
                    self._stream(status, ctype, payload)
                    return
                try:
                    # A reason phrase is written as given, control characters and all.
                    self.send_response(status, reason)
                    self.send_header("Content-Type", ctype)
                    # A body cut short: more is announced than sent, then the connection closes.
                    self.send_header("Content-Length", str(len(payload) + missing))
                    self.end_headers()
                    self.wfile.write(payload)
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True  # the client gave up waiting (Ctrl+C)
                    return
                if missing:
                    self.close_connection = True

            def _stream(self, status, ctype, stream):
                self.close_connection = True
                piece = b"x" * 65536
                sent = 0
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", ctype)
                    if stream.announce:
                        self.send_header("Content-Length", str(stream.size))
                    self.end_headers()
                    while sent < stream.size:
                        chunk = piece[:stream.size - sent]
                        self.wfile.write(chunk)
                        sent += len(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client stopped reading, as it should
                with server.lock:
                    server.streamed.append(sent)

            def do_GET(self):
                self._serve("GET")

            def do_POST(self):
                self._serve("POST")

        return Handler


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        # With a TLS socket the handshake happens here; a client that refuses the certificate
        # ends it with an alert, which is worth keeping for the tests.
        try:
            accepted = super().get_request()
            with self.owner.lock:
                self.owner.connections += 1
            return accepted
        except OSError as e:
            with self.owner.lock:
                self.owner.tls_failures.append("%s: %s" % (type(e).__name__, e))
            raise


def start_for(case, token, tls=False):
    """A server for one test, stopped (and its certificate folder removed) when the test ends."""
    tls_dir = tempfile.mkdtemp(prefix="ql-tls-") if tls else None
    if tls_dir:
        case.addCleanup(shutil.rmtree, tls_dir, True)
    server = FakeServer(token, tls_dir=tls_dir).start()
    case.addCleanup(server.stop)
    return server


def make_self_signed(folder):
    """A certificate for 127.0.0.1 that nobody trusts, made fresh with the openssl tool."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def closed_port():
    """A port on 127.0.0.1 where nothing listens (bound once, then released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
