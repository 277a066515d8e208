"""The real client (QL_BINARY) against the real network edition server (QL_SERVER_BINARY) on
127.0.0.1: settings on first run, the connection test, direct and chunked uploads, refusals,
faults between the two, many clients at once, a kill in the middle of a finish, the page."""
import base64
import http.client
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import threading
import time
import unittest

from harness import BINARY, page_payload, screen_lines
from netserver_harness import (NetServerTestCase, ServerProcess, SETTINGS_NAME, TOKEN, SECOND_TOKEN,
                               PASSWORD, SECRETS, can_name_machines, settings_text, clean_env)
from netserver_proxy import FaultProxy
from test_cli_server import SizedManifests, DIRECT_MAX, CHUNK_SIZE

# Counts have their digits grouped by three ("12,345").
UPLOAD_OK = re.compile(r"  上传成功：([\d,]+) 条，库里共 ([\d,]+) 条，耗时 [0-9.]+ 秒")
NAMED = can_name_machines() if BINARY else False


def upload_section(out):
    start = out.index("\n  服务器：")
    return screen_lines(out[start + 1: out.index("\n\n  ---", start)])


class FirstRun(NetServerTestCase):
    def test_settings_written_once_with_fresh_secrets_and_the_client_commands(self):
        settings = os.path.join(self.srv_dir, SETTINGS_NAME)
        os.remove(settings)
        # The default port may be taken on this machine; the first-run lines come before listening.
        self.server.start(wait_for="然后用浏览器打开")
        out = self.server.output()
        self.server.stop()
        text = self.read(settings).decode("utf-8")
        self.assertEqual(stat.S_IMODE(os.stat(settings).st_mode), 0o600)
        token = re.search(r"^默认 = ([0-9a-f]{32})$", text, re.M).group(1)
        password = re.search(r"^password = ([0-9a-f]{16})$", text, re.M).group(1)
        self.assertIn("    上传密钥：" + token, out)
        self.assertIn("    搜索页密码：" + password, out)
        host = socket.gethostname()
        self.assertIn("    青鸾书匣.exe --set-server http://%s:8800/so --set-token %s" % (host, token), out)
        for key in ("listen = 0.0.0.0", "port = 8800", "base = /so", "data = data"):
            self.assertIn("\n" + key + "\n", text)

        # A second start keeps the file and shows no secret again.
        self.write(settings, text.replace("port = 8800", "port = %d" % self.port))
        self.server.start()
        self.assertNotIn(token, self.server.output())
        self.assertNotIn(password, self.server.output())
        self.assertIn(token, self.read(settings).decode("utf-8"))

        # Two first runs make different secrets.
        os.remove(settings)
        self.server.stop()
        self.server.start(wait_for="然后用浏览器打开")
        self.server.stop()
        self.assertNotIn(token, self.read(settings).decode("utf-8"))

    def test_help_and_unknown_arguments(self):
        exe = self.server.exe
        proc = subprocess.run([exe, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0)
        out = proc.stdout.decode("utf-8")
        self.assertIn("青鸾书匣网络版", out)
        self.assertIn("--set-server http://服务器地址:8800/so --set-token 上传密钥", out)
        proc = subprocess.run([exe, "--bogus"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("不认识的参数：--bogus", proc.stderr.decode("utf-8"))


class StartFailure(NetServerTestCase):
    def test_a_port_in_use_is_said_plainly_and_a_console_waits_before_closing(self):
        with socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("0.0.0.0", self.port))
            taken.listen()
            r = self.run_in_console(exe=self.server.exe, cwd=self.srv_dir)
        self.assertEqual(r.status, 1)
        self.assertIn("上监听：端口已被占用", r.err)
        self.assertIn("按回车键关闭", r.out)


class Protocol(NetServerTestCase):
    sized = None

    @classmethod
    def setUpClass(cls):
        if BINARY:
            cls.sized = SizedManifests()

    @classmethod
    def tearDownClass(cls):
        if cls.sized:
            cls.sized.remove()

    def setUp(self):
        super().setUp()
        self.server.start()
        self.configure()

    def test_connection_test_lists_stored_machines(self):
        status, out = self.run_client("--test")
        self.assertEqual(status, 0, out)
        self.assertIn("  连接成功，服务器上已有 0 台电脑的数据", out)
        self.write(self.path("docs", "a.zip"), "abc")
        self.write(self.path("docs", "b.zip"), "abcd")
        status, out = self.run_client("--upload", "--no-html", self.path("docs"))
        self.assertEqual(status, 0, out)
        status, out = self.run_client("--test")
        self.assertIn("  连接成功，服务器上已有 1 台电脑的数据\n    · %s：2 个文件\n" % self.machine, out)
        # Every request has its line: address, endpoint, status; never a token.
        log = self.server.output()
        self.assertRegex(log, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 127\.0\.0\.1 GET /so/api/machines\.php 200 ")
        self.assertRegex(log, r"127\.0\.0\.1 POST /so/api/upload\.php 200 收 \d+ 字节 发 \d+ 字节 电脑 %s 密钥 教务处"
                         % re.escape(self.machine))

    def test_wrong_or_missing_token_is_refused_with_403(self):
        self.write(self.path("docs", "a.zip"), "abc")
        for token in ("wrong", TOKEN + "x", TOKEN[:-1]):
            with self.subTest(token=token):
                self.configure(token=token)
                status, out = self.run_client("--test")
                self.assertIn("  连接失败：上传密钥不对：请核对 set.ini 里的 token，或用 --set-token 重新设置", out)
                status, out = self.run_client("--upload", "--no-html", self.path("docs"))
                self.assertIn("  上传失败：上传密钥不对：请核对 set.ini 里的 token，或用 --set-token 重新设置", out)
        # Straight at the endpoints, without a token at all.
        for method, path in (("GET", "/so/api/machines.php"), ("GET", "/so/api/machines.php?token="),
                             ("POST", "/so/api/upload.php"), ("POST", "/so/api/chunk.php")):
            with self.subTest(path=path):
                body = b"--b\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\ninit\r\n--b--\r\n"
                status, _, reply = self.http(method, path, body if method == "POST" else None,
                                             {"Content-Type": "multipart/form-data; boundary=b"})
                self.assertEqual(status, 403)
                self.assertEqual(json.loads(reply)["ok"], False)
        self.assertEqual(self.stored_manifests(), {})
        # The second token works as well as the first.
        self.configure(token=SECOND_TOKEN)
        status, out = self.run_client("--upload", "--no-html", self.path("docs"))
        self.assertRegex(out, UPLOAD_OK)
        self.assertIn("密钥 财务", self.server.output())

    def test_direct_and_chunked_uploads_at_the_limit(self):
        cases = [(DIRECT_MAX, "/so/api/upload.php", []),
                 (DIRECT_MAX + 1, "/so/api/chunk.php", ["    分片 1/2  50%", "    分片 2/2  100%"]),
                 (3 * CHUNK_SIZE + 5, "/so/api/chunk.php", ["    分片 4/4  100%"])]
        for size, endpoint, progress in cases:
            with self.subTest(size=size):
                before = self.server.line_count()
                # A scan of one folder keeps the rest of the last scan: start from none.
                shutil.rmtree(os.path.join(self.app, "manifests"), ignore_errors=True)
                status, out = self.run_client("--upload", "--no-html", self.sized.folder_for(size))
                self.assertEqual(status, 0, out)
                sent = self.client_manifest()
                self.assertEqual(len(sent), size)
                section = upload_section(out)
                for line in progress:
                    self.assertIn(line, section)
                rows = sent.count(b"\r\n") - 1
                self.assertRegex(section[-1], UPLOAD_OK)
                self.assertEqual(UPLOAD_OK.match(section[-1]).groups(), ("{:,}".format(rows),) * 2)
                self.assertEqual(self.stored_manifests(), {self.machine: sent})
                # The log line may reach the harness a moment after the client's reply.
                self.server.wait_for("POST " + endpoint + " 200", after=before)
                log = "\n".join(self.server.lines[before:])
                if endpoint.endswith("upload.php"):
                    self.assertNotIn("chunk.php", log)
        # Nothing of the chunked uploads is left waiting.
        self.assertEqual(os.listdir(os.path.join(self.srv_dir, "data", "uploads")), [])

    def test_not_a_manifest_is_refused_and_nothing_stored(self):
        cases = [(b"", 400), (b"hello\r\n", 400), (b'{"p":"x"}\r\n', 400),
                 (b'{"machine":"A"}\r\n{"p":"x","s":"big"}\r\n', 400),
                 (b'{"machine":"../../x"}\r\n{"p":"' + b"x" * (1 << 20) + b'"}\r\n', 413)]
        for content, expected in cases:
            with self.subTest(content=content[:40]):
                body = (b"--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + TOKEN.encode() +
                        b"\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.jsonl\"\r\n"
                        b"Content-Type: application/octet-stream\r\n\r\n" + content + b"\r\n--b--\r\n")
                status, _, reply = self.http("POST", "/so/api/upload.php", body,
                                             {"Content-Type": "multipart/form-data; boundary=b"})
                self.assertEqual(status, expected, reply)
                self.assertFalse(json.loads(reply)["ok"])
        self.assertEqual(self.stored_manifests(), {})

    def test_machine_names_stay_inside_the_data_folder(self):
        data = os.path.join(self.srv_dir, "data")
        for machine in ("../../escaped", "..\\..\\escaped", "/tmp/escaped", "C:\\escaped", "."):
            content = json.dumps({"machine": machine}).encode() + b'\r\n{"p":"D:\\\\a.txt"}\r\n'
            body = (b"--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + TOKEN.encode() +
                    b"\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m\"\r\n\r\n" +
                    content + b"\r\n--b--\r\n")
            status, _, reply = self.http("POST", "/so/api/upload.php", body,
                                         {"Content-Type": "multipart/form-data; boundary=b"})
            self.assertEqual(status, 200, reply)
        stored = self.stored_manifests()
        self.assertEqual(sorted(stored), sorted(["../../escaped", "..\\..\\escaped", "/tmp/escaped",
                                                 "C:\\escaped", "."]))
        # Everything written lies in the folders and files of the data folder, nothing elsewhere
        # (the index's log and shared-memory files beside it while it is open).
        listing = [n for n in os.listdir(data) if n not in ("index.sqlite-wal", "index.sqlite-shm")]
        self.assertEqual(sorted(listing),
                         ["index.sqlite", "machine_tokens.jsonl", "manifests", "page", "uploads"])
        self.assertEqual(sorted(os.listdir(self.srv_dir)), sorted(["data", SETTINGS_NAME, os.path.basename(self.server.exe)]))
        self.assertFalse(os.path.exists(self.path("escaped")))

    def test_request_limits_answer_413(self):
        # A body over the limit is refused from its announced length, before it is read.
        body = b"x" * (4 * 1024 * 1024 + 1)
        status, _, reply = self.http("POST", "/so/api/upload.php", body,
                                     {"Content-Type": "multipart/form-data; boundary=b"})
        self.assertEqual(status, 413)
        self.assertEqual(json.loads(reply)["ok"], False)
        self.assertIn("请求太大", json.loads(reply)["msg"])
        # A field far longer than any the client sends.
        body = (b"--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + b"t" * 5000 +
                b"\r\n--b--\r\n")
        status, _, reply = self.http("POST", "/so/api/chunk.php", body,
                                     {"Content-Type": "multipart/form-data; boundary=b"})
        self.assertEqual(status, 413)
        # Headers beyond their limit, refused before they are parsed, yet logged by method and
        # path (without the query, which holds the token).
        status, _, _ = self.http("GET", "/so/api/machines.php?token=secret", None,
                                 {"X-Filler": "y" * 20000})
        self.assertEqual(status, 413)
        self.server.wait_for("GET /so/api/machines.php 413")
        self.assertNotIn("secret", self.server.output())

    def test_head_absolute_targets_and_refusals_logged_by_path(self):
        # HEAD answers as GET would, without the body.
        status, headers, body = self.http("HEAD", "/so/api/machines.php?token=wrong")
        self.assertEqual((status, body), (403, b""))
        self.assertGreater(int(headers["content-length"]), 0)
        status, headers, body = self.http("HEAD", "/so/")
        self.assertEqual((status, body), (401, b""))
        # The absolute form a proxy may send reaches the same endpoint.
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(b"GET http://127.0.0.1:%d/so/api/machines.php?token=wrong HTTP/1.1\r\n"
                      b"Host: x\r\nConnection: close\r\n\r\n" % self.port)
            reply = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                reply += piece
        self.assertTrue(reply.startswith(b"HTTP/1.1 403"), reply[:100])
        # A body refused from its announced length is logged with its method and path.
        status, _, _ = self.http("POST", "/so/api/chunk.php", b"x" * (4 * 1024 * 1024 + 1),
                                 {"Content-Type": "multipart/form-data; boundary=b"})
        self.assertEqual(status, 413)
        self.server.wait_for("POST /so/api/chunk.php 413")
        self.server.wait_for("HEAD /so/ 401")

    def test_slow_client_is_cut_off(self):
        self.server.stop()
        self.write(os.path.join(self.srv_dir, SETTINGS_NAME), settings_text(self.port, timeout=5))
        self.server.start()
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(b"POST /so/api/upload.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc")
            s.settimeout(60)
            # The server gives up on the body it was promised and closes the connection.
            self.assertEqual(s.recv(100), b"")
        # And goes on serving others.
        self.configure()
        status, out = self.run_client("--test")
        self.assertIn("连接成功", out)


class Oversized(NetServerTestCase):
    server_settings = {"max_manifest_mb": 1}

    def test_manifest_over_the_server_limit_is_refused_direct_and_chunked(self):
        self.server.start()
        self.configure()
        sized = SizedManifests()
        self.addCleanup(sized.remove)
        for size in (DIRECT_MAX, DIRECT_MAX + 1):
            with self.subTest(size=size):
                status, out = self.run_client("--upload", "--no-html", sized.folder_for(size))
                self.assertEqual(status, 0)
                self.assertEqual(upload_section(out)[-1], "  上传失败：清单太大（1 MB），服务器最多收 1 MB")
        self.assertIn("POST /so/api/upload.php 413", self.server.output())
        self.assertIn("POST /so/api/chunk.php 413", self.server.output())
        self.assertEqual(self.stored_manifests(), {})


class Faults(NetServerTestCase):
    def setUp(self):
        super().setUp()
        self.server.start()
        self.proxy = FaultProxy(self.port).start()
        self.addCleanup(self.proxy.stop)
        self.configure(server="http://127.0.0.1:%d/so" % self.proxy.port)
        self.sized = SizedManifests()
        self.addCleanup(self.sized.remove)

    def test_a_500_and_a_lost_reply_are_retried_and_the_upload_is_whole(self):
        self.proxy.fail("500", action="chunk", index="0")
        # The server stores piece 1, the reply is lost, the client sends it again.
        self.proxy.fail("drop_reply", action="chunk", index="1")
        self.proxy.fail("drop_reply", action="chunk", index="1")
        status, out = self.run_client("--upload", "--no-html", self.sized.folder_for(3 * CHUNK_SIZE))
        self.assertEqual(status, 0, out)
        section = upload_section(out)
        self.assertEqual(section[2], "    第 1/3 片失败（HTTP 500：<html><body>服务器内部错误</body></html>），重试 1/3")
        self.assertTrue(section[4].startswith("    第 2/3 片失败（连不上服务器（"), section)
        self.assertTrue(section[5].startswith("    第 2/3 片失败（连不上服务器（"), section)
        self.assertEqual(section[-2], "    分片 3/3  100%")
        self.assertRegex(section[-1], UPLOAD_OK)
        self.assertEqual(self.stored_manifests(), {self.machine: self.client_manifest()})
        chunks = [f.get("index") for f in self.proxy.seen if f.get("action") == "chunk"]
        self.assertEqual(chunks, ["0", "0", "1", "1", "1", "2"])

    def test_a_dropped_finish_reply_loses_nothing(self):
        # The finish reaches the server; the client hears nothing and reports the failure. The
        # manifest is stored all the same, and a second upload replaces it cleanly.
        self.proxy.fail("drop_reply", action="finish")
        folder = self.sized.folder_for(DIRECT_MAX + 10)
        status, out = self.run_client("--upload", "--no-html", folder)
        self.assertTrue(upload_section(out)[-1].startswith("  上传失败：连不上服务器（"), out)
        self.assertEqual(self.stored_manifests(), {self.machine: self.client_manifest()})
        status, out = self.run_client("--upload", "--no-html", folder)
        self.assertRegex(upload_section(out)[-1], UPLOAD_OK)

    def test_a_chunk_failing_three_times_is_aborted_and_cleared(self):
        for _ in range(3):
            self.proxy.fail("500", action="chunk", index="1")
        status, out = self.run_client("--upload", "--no-html", self.sized.folder_for(DIRECT_MAX + 1))
        self.assertTrue(upload_section(out)[-1].startswith("  上传失败：HTTP 500："), out)
        self.assertEqual([f["action"] for f in self.proxy.seen][-1], "abort")
        self.assertEqual(os.listdir(os.path.join(self.srv_dir, "data", "uploads")), [])
        self.assertEqual(self.stored_manifests(), {})


@unittest.skipUnless(NAMED, "needs unshare --uts to give each client its own machine name")
class ManyMachines(NetServerTestCase):
    def test_twenty_clients_upload_at_once(self):
        self.server.start()
        machines = ["PC%02d-教室" % i for i in range(20)]
        apps, results = {}, {}
        for i, machine in enumerate(machines):
            app = self.new_app("app%02d" % i)
            self.configure(app=app)
            # Every fourth machine is large enough to go in chunks.
            count = 9000 if i % 4 == 0 else 3 + i
            folder = self.path("docs%02d" % i)
            os.makedirs(folder)
            for k in range(count):
                open(os.path.join(folder, "f%05d_%s.zip" % (k, "x" * 150)), "wb").close()
            apps[machine] = (app, folder)

        def run(machine):
            app, folder = apps[machine]
            results[machine] = self.run_client("--upload", "--no-html", folder, app=app, machine=machine)

        threads = [threading.Thread(target=run, args=(m,)) for m in machines]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for machine in machines:
            status, out = results[machine]
            self.assertEqual(status, 0, out)
            self.assertRegex(upload_section(out)[-1], UPLOAD_OK, machine)
        stored = self.stored_manifests()
        self.assertEqual(sorted(stored), sorted(machines))
        for machine in machines:
            self.assertEqual(stored[machine], self.client_manifest(apps[machine][0], machine), machine)
        self.assertIn("POST /so/api/chunk.php", self.server.output())
        # The connection test counts every machine's files.
        status, out = self.run_client("--test", app=apps[machines[0]][0])
        self.assertIn("服务器上已有 20 台电脑的数据", out)
        self.assertIn("    · PC04-教室：9,000 个文件\n", out)

    def test_killed_during_a_finish_and_restarted_keeps_every_accepted_manifest(self):
        self.server.start()
        proxy = FaultProxy(self.port).start()
        self.addCleanup(proxy.stop)
        server = "http://127.0.0.1:%d/so" % proxy.port
        sized = SizedManifests()
        self.addCleanup(sized.remove)
        accepted = {}
        cut_off = 0
        for round_number, delay in enumerate((0, 0.005, 0.05, 0.2)):
            with self.subTest(delay=delay):
                # A small machine whose upload is accepted before the kill.
                small_app = self.new_app("small%d" % round_number)
                self.configure(server=server, app=small_app)
                small = "小机%d" % round_number
                status, out = self.run_client("--upload", "--no-html",
                                              self.docs("s%d" % round_number, {"a.zip": "x" * round_number}),
                                              app=small_app, machine=small)
                self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
                accepted[small] = self.client_manifest(small_app, small)

                # A large one (already stored once before) killed in the middle of its finish.
                big_app = self.path("big")
                if not os.path.exists(big_app):
                    self.new_app("big")
                self.configure(server=server, app=big_app)
                killer = lambda: (time.sleep(delay), self.server.kill())  # noqa: E731
                proxy.fail("after_forward", killer, action="finish")
                folder = sized.folder_for(5 * CHUNK_SIZE + round_number * 1000)
                status, out = self.run_client("--upload", "--no-html", folder, app=big_app, machine="大机")
                # With a longer delay the reply may have left before the kill: then it was accepted.
                finished = UPLOAD_OK.match(upload_section(out)[-1]) is not None
                new_big = self.client_manifest(big_app, "大机")

                self.server.start()
                stored = self.stored_manifests()
                if finished:
                    accepted["大机"] = new_big
                else:
                    cut_off += 1
                # Every upload that was answered is kept as it was sent.
                for machine, data in accepted.items():
                    if machine == "大机" and not finished:
                        continue
                    self.assertEqual(stored[machine], data, machine)
                # Cut off before its reply, the big machine has either its earlier whole manifest
                # or the new whole one (the finish may have committed just before the kill), never
                # a part of either.
                if not finished and "大机" in accepted:
                    self.assertIn(stored["大机"], (accepted["大机"], new_big))
                elif not finished and "大机" in stored:
                    self.assertEqual(stored["大机"], new_big)
                # No half-written file is taken for a manifest; every stored file counts.
                status, out = self.run_client("--test", app=small_app)
                self.assertIn("服务器上已有 %d 台电脑的数据" % len(stored), out)
                # Uploading again after the restart works and is kept.
                status, out = self.run_client("--upload", "--no-html", folder, app=big_app, machine="大机")
                self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
                accepted["大机"] = self.client_manifest(big_app, "大机")
                self.assertEqual(self.stored_manifests()["大机"], accepted["大机"])
        # Killed at once, the server cannot have answered: at least that round hit a finish.
        self.assertGreater(cut_off, 0)


class SearchPage(NetServerTestCase):
    def test_page_behind_the_password_with_etag_and_gzip_and_no_rows(self):
        self.server.start()
        status, headers, _ = self.http("GET", "/so/")
        self.assertEqual(status, 401)
        self.assertIn("Basic", headers["www-authenticate"])
        for password in ("", "wrong", PASSWORD + "x"):
            status, _, _ = self.page_payload(password)
            self.assertEqual(status, 401)
        # The page asks the server for every search: it is there before any upload, and holds
        # the tables that read a query but no row.
        status, headers, empty = self.page_payload()
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-encoding"], "gzip")
        self.assertEqual((empty["served"], empty["no_local"], empty["rows"]), (True, True, []))
        self.assertTrue(empty["stop"])
        etag = headers["etag"]

        machines = ["教务处", "财务室"] if NAMED else [None]
        for i, machine in enumerate(machines):
            app = self.new_app("app%d" % i)
            self.configure(app=app)
            docs = self.docs("docs%d" % i, {"方案%d.txt" % i: "科创培训方案 第%d份" % i})
            status, out = self.run_client("--upload", "--no-html", docs, app=app, machine=machine)
            self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
        expected = sorted(m or self.machine for m in machines)
        auth = "Basic " + base64.b64encode(("x:" + PASSWORD).encode()).decode()
        held = None
        for _ in range(600):
            status, _, body = self.http("GET", "/so/api/facets", headers={"Authorization": auth})
            held = sorted(m["name"] for m in json.loads(body)["machines"]) if status == 200 else None
            if held == expected:
                break
            time.sleep(0.1)
        self.assertEqual(held, expected)
        # The uploads changed nothing in the page, and the log says nothing of building one.
        status, headers, after = self.page_payload()
        self.assertEqual((status, headers["etag"], after), (200, etag, empty))
        self.assertNotIn("搜索页", self.server.output())
        status, again, body = self.http("GET", "/so/", headers={"Authorization": auth,
                                                               "If-None-Match": etag})
        self.assertEqual((status, body), (304, b""))
        # Without gzip the same page comes plain.
        status, plain_headers, body = self.http("GET", "/so", headers={"Authorization": auth})
        self.assertEqual(status, 200)
        self.assertNotIn("content-encoding", plain_headers)
        self.assertIn("<script>unpackPiece(".encode(), body)


class ExportPage(NetServerTestCase):
    def test_the_page_of_all_records_is_exported_on_demand(self):
        self.server.start()
        self.configure()
        docs = self.docs("docs", {"方案.txt": "科创培训方案 导出"})
        status, out = self.run_client("--upload", "--no-html", docs)
        self.assertRegex(upload_section(out)[-1], UPLOAD_OK)
        self.server.stop()
        out_dir = self.path("export")
        run = subprocess.run(self.server.command_prefix + [self.server.exe, "--export-page", out_dir],
                             cwd=self.srv_dir, env=clean_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        text = run.stdout.decode("utf-8")
        self.assertEqual(run.returncode, 0, text)
        [name] = os.listdir(out_dir)
        self.assertIn(name, text)
        payload = page_payload(self.read(os.path.join(out_dir, name)))
        self.assertTrue(payload["no_local"])
        self.assertNotIn("served", payload)
        self.assertEqual([m["name"] for m in payload["machines"]], [self.machine])
        self.assertEqual(payload["total"], 1)
        # Without a folder to write to, it says what is missing.
        run = subprocess.run(self.server.command_prefix + [self.server.exe, "--export-page"],
                             cwd=self.srv_dir, env=clean_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(run.returncode, 2)
        self.assertIn("文件夹", run.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
