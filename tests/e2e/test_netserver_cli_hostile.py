"""The network edition server against clients that hold its connections without finishing a
request, that flood it from one address, or that read a large reply slowly; and token holders who
begin chunked uploads and never finish them. The server must stay up and keep serving the rest.

Hostile connections come from other loopback addresses (127.0.0.2 and up) than the real client
(127.0.0.1), as machines of an office network would.
"""
import base64
import http.client
import json
import os
import select
import socket
import subprocess
import sys
import time
import uuid

from netserver_harness import NetServerTestCase, PASSWORD, TOKEN, SECOND_TOKEN
from test_netserver_cli import UPLOAD_OK, upload_section

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "data",
                         "realistic_manifests.py")


def open_idle(port, source, count):
    """`count` connections from `source` that send nothing."""
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        sockets.append(s)
    return sockets


def open_kept_alive(port, source, count):
    """`count` connections from `source` that make one request each, read its reply and stay."""
    connections = []
    for _ in range(count):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
        c.request("GET", "/so/api/machines.php?token=wrong")
        response = c.getresponse()
        response.read()
        assert response.status == 403, response.status
        connections.append(c)
    return connections


def closed_by_server(sockets, expected, wait=30, settle=0.5):
    """How many of `sockets` the server closed: waits up to `wait` seconds for `expected` of
    them to close, then `settle` seconds more for any beyond those."""
    closed = set()

    def read_ready(until):
        while len(closed) < len(sockets) and time.time() < until:
            waiting = [s for s in sockets if s.fileno() not in closed]
            ready, _, _ = select.select(waiting, [], [], max(0.0, until - time.time()))
            for s in ready:
                try:
                    data = s.recv(4096)
                except ConnectionResetError:
                    data = b""
                if data == b"":
                    closed.add(s.fileno())
            if len(closed) >= expected and until == deadline:
                return

    deadline = time.time() + wait
    read_ready(deadline)
    read_ready(time.time() + settle)
    return len(closed)


def close_all(things):
    for thing in things:
        thing.close()


def time_out_a_round(test, sources, idle_each, kept_each):
    """Opens `idle_each` idle and `kept_each` kept-alive connections from each of `sources`,
    checks that the server's header time-out closes every one, then lets go of them."""
    idle, kept = [], []
    for source in sources:
        idle += open_idle(test.port, source, idle_each)
        kept += open_kept_alive(test.port, source, kept_each)
    sockets = idle + [c.sock for c in kept]
    test.assertEqual(closed_by_server(sockets, len(sockets)), len(sockets))
    close_all(idle)
    close_all(kept)
    test.assertIsNone(test.server.proc.poll(), test.server.output())


def chunk_form(fields):
    boundary = "b" + uuid.uuid4().hex
    body = b""
    for name, value in fields.items():
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                 % (boundary, name, value)).encode()
    return body + ("--%s--\r\n" % boundary).encode(), "multipart/form-data; boundary=" + boundary


class IdleConnections(NetServerTestCase):
    server_settings = {"timeout": 5, "limits": {"header_timeout": 2}}

    def test_idle_and_kept_alive_connections_time_out_and_the_server_goes_on(self):
        self.server.start()
        self.configure()
        for round_number in range(4):
            with self.subTest(round=round_number):
                # The header time-out closes every one of them, idle or between requests.
                time_out_a_round(self, ["127.0.0.%d" % (2 + k) for k in range(10)], 20, 10)
                status, out = self.run_client("--test")
                self.assertIn("连接成功", out)


class ConnectionFlood(NetServerTestCase):
    # The header time-out is long, so that the flood holds its connections through the test.
    server_settings = {"server": {"connections": 400, "connections_per_address": 60},
                       "limits": {"header_timeout": 60}}

    def test_hundreds_of_idle_connections_and_the_school_is_still_served(self):
        self.server.start()
        self.configure()
        # One address floods: beyond its share it is closed at once, its share stays open.
        flood = open_idle(self.port, "127.0.0.2", 200)
        self.addCleanup(close_all, flood)
        self.assertEqual(closed_by_server(flood, 140, settle=1), 140)
        # Four more hold their whole share: 300 idle connections in all.
        held = []
        for k in range(4):
            held += open_idle(self.port, "127.0.0.%d" % (3 + k), 60)
        self.addCleanup(close_all, held)
        self.assertEqual(closed_by_server(held, 0, wait=0, settle=1), 0)
        # The school's machines are still served: the connection test and an upload.
        status, out = self.run_client("--test")
        self.assertEqual(status, 0, out)
        self.assertIn("连接成功", out)
        docs = self.docs("docs", {"通知.txt": "关于开展科创培训的通知"})
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
        self.assertEqual(self.stored_manifests(), {self.machine: self.client_manifest()})

        # More addresses fill what is left of the server's connections: now nobody gets in.
        # (The client's own connections are given back once it has closed them.)
        time.sleep(1)
        rest = open_idle(self.port, "127.0.0.7", 60) + open_idle(self.port, "127.0.0.8", 60)
        self.addCleanup(close_all, rest)
        self.assertEqual(closed_by_server(rest, 20), 20)
        late = open_idle(self.port, "127.0.0.9", 1)
        self.addCleanup(close_all, late)
        self.assertEqual(closed_by_server(late, 1), 1)
        # Once the flood lets go, its places are free again.
        close_all(flood + held + rest)
        deadline = time.time() + 30
        while time.time() < deadline:
            status, out = self.run_client("--test")
            if "连接成功" in out:
                break
            time.sleep(0.2)
        self.assertIn("连接成功", out)


class SlowReader(NetServerTestCase):
    server_settings = {"timeout": 5}

    def test_a_page_read_slowly_for_longer_than_the_time_out_arrives_whole(self):
        # The stored manifests make no difference to the page, which holds no rows; they are
        # there so that the page is read while the server reads them.
        manifests = os.path.join(self.srv_dir, "data", "manifests")
        os.makedirs(manifests)
        subprocess.run([sys.executable, GENERATOR, manifests, "教务处", "60000", "7"], check=True,
                       stdout=subprocess.DEVNULL)
        self.server.start()
        # It listens before it reads the stored manifests, so a restart does not close the port.
        lines = self.server.output().splitlines()
        listening = [i for i, line in enumerate(lines) if "正在监听" in line]
        loaded = [i for i, line in enumerate(lines) if "台电脑的清单，共" in line]
        self.assertTrue(listening and loaded and listening[0] < loaded[0], lines)
        auth = "Basic " + base64.b64encode(("x:" + PASSWORD).encode()).decode()
        for encoding in ("gzip", "identity"):
            with self.subTest(encoding=encoding):
                request = ("GET /so/ HTTP/1.1\r\nHost: x\r\nAuthorization: %s\r\n"
                           "Accept-Encoding: %s\r\n\r\n" % (auth, encoding)).encode()
                for _ in range(600):
                    status, headers, whole = self.http("GET", "/so/", headers={
                        "Authorization": auth, "Accept-Encoding": encoding})
                    if status == 200:
                        break
                    time.sleep(0.1)
                self.assertEqual(status, 200)
                # The page's size does not follow the records' number.
                self.assertLess(len(whole), 1 << 20)
                # A small receive window, read at a steady pace that takes well over the time-out.
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.connect(("127.0.0.1", self.port))
                self.addCleanup(s.close)
                s.sendall(request)
                received = b""
                started = time.time()
                while True:
                    piece = s.recv(65536)
                    if not piece:
                        break
                    received += piece
                    if received.endswith(whole):
                        break
                    time.sleep(max(0.0, 12 * len(received) / len(whole) - (time.time() - started)))
                took = time.time() - started
                self.assertEqual(received.partition(b"\r\n\r\n")[2], whole)
                self.assertGreater(took, 10, "the read was not slow enough to cross the time-out")


class UnfinishedUploads(NetServerTestCase):
    server_settings = {"limits": {"uploads": 6, "uploads_per_token": 4, "uploads_mb": 100,
                                  "uploads_mb_per_token": 60}}

    def init(self, token, size):
        body, content_type = chunk_form({"action": "init", "token": token, "upload": uuid.uuid4().hex,
                                         "name": "manifest-x.jsonl", "total": 1, "size": size})
        status, _, reply = self.http("POST", "/so/api/chunk.php", body, {"Content-Type": content_type})
        return status, json.loads(reply)

    def test_uploads_begun_and_never_finished_are_capped_per_token_and_in_all(self):
        self.server.start()
        self.configure()
        mb = 1 << 20
        steps = [  # token, MB announced, the refusal's message or None when it is taken
            (TOKEN, 10, None),
            (TOKEN, 10, None),
            (TOKEN, 10, None),
            (SECOND_TOKEN, 61, "这个上传密钥没有完成的分片上传已占 0 MB，再收这份就超过 60 MB"),
            (SECOND_TOKEN, 40, None),
            (TOKEN, 31, "这个上传密钥没有完成的分片上传已占 30 MB，再收这份就超过 60 MB"),
            (TOKEN, 30, None),
            (TOKEN, 1, "这个上传密钥已有 4 个分片上传没有完成"),
            (SECOND_TOKEN, 1, "服务器上没有完成的分片上传已占 100 MB，再收这份就超过 100 MB"),
        ]
        for number, (token, size, refusal) in enumerate(steps):
            status, reply = self.init(token, size * mb)
            if refusal is None:
                self.assertEqual((status, reply), (200, {"ok": True}), number)
            else:
                self.assertEqual((status, reply["ok"]), (429, False), number)
                self.assertIn(refusal, reply["msg"], number)
        # The real client, whose upload goes in chunks, is told why and nothing is stored.
        docs = self.docs("docs", {"f%04d_%s.zip" % (i, "x" * 150): "" for i in range(9000)})
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertIn("  上传失败：这个上传密钥已有 4 个分片上传没有完成", upload_section(out)[-1])
        self.assertEqual(self.stored_manifests(), {})


class HostileNames(NetServerTestCase):
    def test_control_and_direction_characters_in_a_machine_name_do_not_reach_the_log(self):
        self.server.start()
        machine = "机\u0085房\u009b2J\u2028伪造的一行\u202e倒读\u2066x\u200f"
        manifest = (json.dumps({"machine": machine, "scanned_at": "2026-12-01 08:00:00",
                                "roots": ["D:\\"], "tool": "t"}, ensure_ascii=False) + "\r\n" +
                    json.dumps({"p": "D:\\a.txt", "n": "a.txt", "e": "txt", "s": 1, "m": 1700000000,
                                "t": "通知"}, ensure_ascii=False) + "\r\n").encode()
        boundary = "b" + uuid.uuid4().hex
        body = ("--%s\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n%s\r\n"
                "--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.jsonl\"\r\n\r\n"
                % (boundary, TOKEN, boundary)).encode() + manifest + ("\r\n--%s--\r\n" % boundary).encode()
        status, _, reply = self.http("POST", "/so/api/upload.php", body,
                                     {"Content-Type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(status, 200, reply)
        line = self.server.wait_for("POST /so/api/upload.php 200")
        self.assertIn(" 电脑 机?房?2J?伪造的一行?倒读?x? 密钥 教务处", line)
        # The stored manifest keeps the name as the machine sent it.
        self.assertEqual(list(self.stored_manifests()), [machine])


class TokenHolders(NetServerTestCase):
    server_settings = {"limits": {"max_records": 5}}

    def test_a_machine_takes_only_its_first_token_and_at_most_the_records_allowed(self):
        self.server.start()
        docs = self.docs("docs", {"f%d.zip" % i: "" for i in range(5)})
        self.configure()
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
        self.server.wait_for("  电脑 %s 从此只收密钥 教务处 的上传" % self.machine)
        first = self.stored_manifests()[self.machine]

        # Another token holder cannot replace it.
        self.write(os.path.join(docs, "f5.zip"), "")
        os.remove(os.path.join(docs, "f0.zip"))
        self.configure(token=SECOND_TOKEN)
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertEqual(upload_section(out)[-1],
                         "  上传失败：电脑“%s”的清单只收它第一次上传时用的密钥（教务处）" % self.machine)
        self.assertEqual(self.stored_manifests()[self.machine], first)

        # Nor can its own token send more records than the server takes from one machine.
        self.write(os.path.join(docs, "f6.zip"), "")
        self.configure()
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertEqual(upload_section(out)[-1],
                         "  上传失败：这台电脑的清单有 6 条记录，服务器每台电脑最多收 5 条")
        self.assertEqual(self.stored_manifests()[self.machine], first)

