"""End-to-end runs of --test and --upload against a fake server on 127.0.0.1 that the tests start."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from harness import AppTestCase, BINARY, EXE_NAME, screen_lines

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from fake_server import CHUNK_SIZE, Stream, start_for, closed_port, is_uuid4_hex  # noqa: E402

# A space and Chinese characters exercise both encodings; "Q7x9" marks it in any output.
TOKEN = "密钥 Q7x9+/~._-z"
TOKEN_IN_QUERY = "%E5%AF%86%E9%92%A5+Q7x9%2B%2F~._-z"
NO_UPLOAD_HINT = "   · 想联网查：运行 青鸾书匣.exe --upload（需先在 set.ini 或 --setup 里配置服务器）"
FAILED_UPLOAD_HINT = "   · 上传没有成功：按上面的原因处理后，运行 青鸾书匣.exe --upload 再传一次"
DIRECT_MAX = 1536000
REPLY_LIMIT = 8 * 1024 * 1024
TOO_LARGE = "服务器的回复超过 8 MB，已停止接收"
DEEP = b"[" * 1000000 + b"]" * 1000000  # 2 MB that once overflowed the stack
# Sets the window title, clears the screen and starts a forged line of its own.
FORGED = "\x1b]0;pwned\x07\x1b[2J\r\n  上传成功：1 条"
FORGED_SHOWN = " ]0;pwned  [2J    上传成功：1 条"
RAW_CONTROLS = ("\x1b", "\x07", "\r", "\x9b")


def clean_env():
    """The binary must reach 127.0.0.1 directly, whatever proxy the machine sets."""
    return {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}


def html_page(length):
    return ("<html><body>" + "服务器内部错误" * 40 + "</body></html>").encode()[:length]


def json_fault(obj, status=200):
    return {"status": status, "ctype": "application/json",
            "body": json.dumps(obj, ensure_ascii=False).encode()}


def reply_of_size(size):
    """A failure reply of exactly `size` bytes whose msg is all "x"."""
    frame = b'{"ok":false,"msg":""}'
    return frame[:-2] + b"x" * (size - len(frame)) + frame[-2:]


class ServerTestCase(AppTestCase):
    """A fresh server and settings file per test; every run is checked for the token."""

    tls = False

    def setUp(self):
        super().setUp()
        self.server = start_for(self, TOKEN, self.tls)
        self.configure(self.server.base + "/")

    def configure(self, server, token=TOKEN):
        self.write(self.app_file("set.ini"), "[cloud]\nserver = %s\ntoken = %s\n" % (server, token))

    def run_app(self, *args, stdin=b"", cwd=None, timeout=120):
        proc = subprocess.run([self.exe, *args], input=stdin, cwd=cwd or self.dir, env=clean_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        out, err = proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")
        for secret in ("Q7x9", TOKEN_IN_QUERY):
            self.assertNotIn(secret, out + err, "the token reached the output")
        return proc.returncode, out

    def assert_no_violations(self):
        self.assertEqual(self.server.violations, [])


class ConnectionTest(ServerTestCase):
    def test_lists_at_most_20_machines_and_sends_token_form_encoded(self):
        self.configure(self.server.base + "///")
        self.server.machines = [{"name": "PC%02d" % i, "file_count": i * 10} for i in range(24)]
        self.server.machines[1] = {"name": "无计数"}
        self.server.machines[2] = {"name": "文本", "file_count": "12"}
        status, out = self.run_app("--test")
        self.assertEqual(status, 0)
        lines = ["  连接成功，服务器上已有 24 台电脑的数据", "    · PC00：0 个文件", "    · 无计数：? 个文件",
                 "    · 文本：12 个文件"] + ["    · PC%02d：%d 个文件" % (i, i * 10) for i in range(3, 20)]
        self.assertEqual(out, self.banner() + "\n".join(lines) + "\n")
        [request] = self.server.requests
        self.assertEqual((request.method, request.path), ("GET", "/api/machines.php"))
        self.assertEqual(request.query, "token=" + TOKEN_IN_QUERY)
        self.assertIsNone(request.header("User-Agent"))

    def test_items_when_machines_is_empty(self):
        for key, machines, first in (("items", [{"name": "A", "file_count": 3}], "    · A：3 个文件\n"),
                                     ("machines", [], "")):
            with self.subTest(key=key):
                self.server.machines_key = key
                self.server.machines = machines
                status, out = self.run_app("--test")
                self.assertEqual(status, 0)
                self.assertEqual(out, self.banner() + "  连接成功，服务器上已有 %d 台电脑的数据\n%s"
                                 % (len(machines), first))

    def test_reply_readings(self):
        cases = [
            # (fault, expected line)
            ({"status": 200, "body": b"<br>Notice@@KQJSON@@{\"ok\":1,\"machines\":[{\"name\":\"B\"}]}"},
             "  连接成功，服务器上已有 1 台电脑的数据\n    · B：? 个文件"),
            ({"status": 401, "ctype": "application/json", "body": b"{\"ok\":true}"},
             "  连接失败：连不上：服务器回答 401（没有权限：请核对上传密钥）"),
            ({"status": 200, "body": ("页" * 250).encode()}, "  连接失败：返回的不是数据：" + "页" * 200),
            ({"status": 200, "body": b"{\"ok\":false,\"msg\":\"\xe5\xaf\x86\xff\xe9\x92\xa5\xe8\xbf\x87\xe6\x9c\x9f\"}"},
             "  连接失败：密钥过期"),
        ]
        for fault, expected in cases:
            with self.subTest(expected=expected):
                self.server.fail(fault, path="/api/machines.php")
                status, out = self.run_app("--test")
                self.assertEqual(status, 0)
                self.assertEqual(out, self.banner() + expected + "\n")

    def test_no_reply_is_a_connection_failure(self):
        cases = [
            # (how, the line's start after "连不上：", its end)
            ("dropped", "连接中途断开（Empty reply from server）", ""),
            ("cut short", "连接中途断开（", "）"),
            ("refused", "该地址上没有服务器应答（", "）"),
            ("unknown name", "找不到服务器地址（Could not resolve host: nohost.invalid）", ""),
        ]
        for name, start, end in cases:
            with self.subTest(name):
                if name == "dropped":
                    self.server.fail({"drop": True}, path="/api/machines.php")
                elif name == "cut short":
                    self.server.fail({"status": 200, "body": b"{\"ok\":", "missing": 50},
                                     path="/api/machines.php")
                elif name == "refused":
                    self.configure("http://127.0.0.1:%d/so" % closed_port())
                else:
                    self.configure("http://nohost.invalid/so")
                status, out = self.run_app("--test")
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(self.banner() + "  连接失败：连不上：" + start), out)
                self.assertTrue(out.endswith(end + "\n"), out)

    def test_hostile_replies_are_bounded_and_shown_safely(self):
        reason = "Denied\x1b[2J" + "n" * 400
        cases = [
            # (fault, the line shown)
            ({"body": DEEP}, "  连接失败：返回的数据嵌套太深（超过 64 层）"),
            ({"body": Stream(1 << 30)}, "  连接失败：连不上：" + TOO_LARGE),
            ({"body": Stream(1 << 30, announce=False)}, "  连接失败：连不上：" + TOO_LARGE),
            ({"body": reply_of_size(REPLY_LIMIT)}, "  连接失败：" + "x" * 300 + "…"),
            ({"body": reply_of_size(REPLY_LIMIT) + b" "}, "  连接失败：连不上：" + TOO_LARGE),
            (json_fault({"ok": False, "msg": FORGED}), "  连接失败：" + FORGED_SHOWN),
            ({"status": 401, "reason": reason, "body": b""},
             "  连接失败：连不上：服务器回答 401（没有权限：请核对上传密钥）"),
        ]
        for fault, expected in cases:
            with self.subTest(expected=expected[:40]):
                self.server.streamed.clear()
                self.server.fail(fault, path="/api/machines.php")
                status, out = self.run_app("--test")
                self.assertEqual(status, 0)
                self.assertEqual(out, self.banner() + expected + "\n")
                if isinstance(fault["body"], Stream):
                    # The client hung up soon after the bound, long before the gigabyte's end.
                    self.assertTrue(self.server.settle(lambda: len(self.server.streamed) == 1))
                    self.assertLess(self.server.streamed[0], 64 << 20)

    def test_machine_entries_are_shown_safely(self):
        self.server.machines = [{"name": "教务处\x1b[2J\r\n    · 伪造", "file_count": "\x9b" + "9" * 400}]
        status, out = self.run_app("--test")
        self.assertEqual(status, 0)
        self.assertEqual(out, self.banner() + "  连接成功，服务器上已有 1 台电脑的数据\n"
                         "    · 教务处 [2J      · 伪造： " + "9" * 299 + "… 个文件\n")

    def test_missing_token_stops_with_status_1(self):
        self.configure(self.server.base, token="")
        status, out = self.run_app("--test")
        self.assertEqual(status, 1)
        self.assertEqual(out, self.banner() + "  还没设置服务器，请先运行：\n"
                         "    青鸾书匣.exe --set-server http://你的域名/so --set-token 你的密钥\n")
        self.assertEqual(self.server.requests, [])

    def test_test_with_upload_only_tests(self):
        os.mkdir(self.path("docs"))
        status, out = self.run_app("--test", "--upload", self.path("docs"))
        self.assertEqual(status, 0)
        self.assertNotIn("扫描完成", out)
        self.assertEqual([r.path for r in self.server.requests], ["/api/machines.php"])

    def test_set_token_then_test_uses_the_new_token(self):
        self.configure(self.server.base, token="old")
        status, out = self.run_app("--set-token=" + TOKEN, "--test")
        self.assertEqual(status, 0)
        self.assertIn("  连接成功，服务器上已有 0 台电脑的数据\n", out)


class SelfSignedHttps(ServerTestCase):
    tls = True

    def test_untrusted_certificate_is_refused(self):
        status, out = self.run_app("--test")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(self.banner() + "  连接失败：连不上：服务器证书未通过验证（"
                                       "SSL certificate problem: "), out)
        self.assertEqual(self.server.requests, [])
        # The client itself ended the handshake, naming the unknown issuer.
        self.assertTrue(self.server.settle(lambda: any("UNKNOWN_CA" in f for f in self.server.tls_failures)),
                        self.server.tls_failures)

    def test_upload_to_untrusted_certificate_is_refused(self):
        self.write(self.path("docs", "a.zip"), "abc")
        status, out = self.run_app("--upload", "--no-html", self.path("docs"))
        self.assertEqual(status, 0)
        self.assertIn("\n  上传失败：连不上服务器（", out)
        self.assertIn(FAILED_UPLOAD_HINT, out)
        self.assertEqual(self.server.requests, [])


class SizedManifests:
    """Folders whose scan gives a manifest of an exact size.

    Every file is a .zip (never parsed), so each manifest line depends only on names and sizes.
    Fillers have names of one length; one adjuster file takes up the rest: one more character in
    its name adds two bytes (path and name), a size of 10 instead of 5 bytes adds one digit.
    """

    PAD = "x" * 100

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="ql-sized-")
        self.folders = {}
        calibration = os.path.join(self.root, "docs_calib")
        self._fill(calibration, 4)
        self._adjust(calibration, 0, 5)
        app = os.path.join(self.root, "app")
        os.mkdir(app)
        exe = os.path.join(app, EXE_NAME)
        shutil.copy2(BINARY, exe)
        subprocess.run([exe, "--no-html", calibration], input=b"", stdout=subprocess.DEVNULL,
                       check=True, cwd=self.root)
        manifests = os.path.join(app, "manifests")
        with open(os.path.join(manifests, os.listdir(manifests)[0]), "rb") as f:
            data = f.read()
        lines = [line + b"\r\n" for line in data.split(b"\r\n")[:-1]]
        fillers = [len(l) for l in lines if b"\"n\": \"f0" in l]
        adjuster = [len(l) for l in lines if b"\"n\": \"adj" in l]
        assert len(fillers) == 4 and len(set(fillers)) == 1 and len(adjuster) == 1, lines
        self.filler, self.adjuster = fillers[0], adjuster[0]
        self.other = len(data) - 4 * self.filler - self.adjuster

    def _fill(self, folder, count):
        os.makedirs(folder, exist_ok=True)
        for i in range(count):
            with open(os.path.join(folder, "f%05d_%s.zip" % (i, self.PAD)), "wb") as f:
                f.write(b"abcde")

    def _adjust(self, folder, extra, size):
        for name in os.listdir(folder):
            if name.startswith("adj"):
                os.remove(os.path.join(folder, name))
        with open(os.path.join(folder, "adj%s.zip" % ("y" * extra)), "wb") as f:
            f.write(b"a" * size)

    def folder_for(self, size):
        """A folder (same name length as the calibration folder) scanning to `size` bytes."""
        room = size - self.other - self.adjuster
        count, rest = divmod(room, self.filler)
        folder = self.folders.get(count)
        if folder is None:
            # The folder name is as long as "docs_calib": it appears in every line.
            folder = os.path.join(self.root, "d%09d" % count)
            self._fill(folder, count)
            self.folders[count] = folder
        self._adjust(folder, rest // 2, 10 if rest % 2 else 5)
        return folder

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Upload(ServerTestCase):
    sized = None

    @classmethod
    def setUpClass(cls):
        if BINARY:
            cls.sized = SizedManifests()

    @classmethod
    def tearDownClass(cls):
        if cls.sized:
            cls.sized.remove()

    def upload(self, size=None):
        """One run with --upload over a folder; returns (status, output, manifest bytes)."""
        if size is None:
            folder = self.path("docs")
            self.write(os.path.join(folder, "a.zip"), "abc")
        else:
            folder = self.sized.folder_for(size)
            # A scan of one folder keeps the rest of the last scan: start from none.
            if os.path.exists(self.manifest_path()):
                os.remove(self.manifest_path())
        status, out = self.run_app("--upload", "--no-html", folder)
        manifest = self.read(self.manifest_path())
        if size is not None:
            self.assertEqual(len(manifest), size, "the fixture missed its size")
        self.assert_no_violations()
        return status, out, manifest

    def upload_section(self, out):
        """The lines from the server line up to the closing summary, the upload's time (the
        client's own measure, which depends on the machine's load) made "T"."""
        start = out.index("\n  服务器：")
        section = screen_lines(out[start + 1: out.index("\n\n  ---", start)])
        return [re.sub(r"(  上传成功：.*，耗时 )\d+\.\d( 秒)$", r"\1T\2", line) for line in section]

    def chunk_requests(self):
        return self.server.requests_to("/api/chunk.php")

    def test_small_manifest_goes_direct_with_exact_fields(self):
        status, out, manifest = self.upload()
        self.assertEqual(status, 0)
        name = os.path.basename(self.manifest_path())
        rows = manifest.count(b"\n") - 1
        self.assertEqual(self.upload_section(out), [
            "  服务器：%s/" % self.server.base,
            "  上传 %s（0.00 MB）…" % name,
            "  上传成功：{:,} 条，库里共 {:,} 条，耗时 T 秒".format(rows, rows + 1000),
        ])
        self.assertNotIn(NO_UPLOAD_HINT, out)
        [request] = self.server.requests
        self.assertEqual(request.path, "/api/upload.php")
        self.assertEqual(request.fields, [("token", TOKEN)])
        self.assertEqual([f[:2] for f in request.files], [("file", name)])
        self.assertEqual(self.server.uploads[name], manifest)

    def test_size_boundaries(self):
        cases = [
            # size, expected chunk sizes (empty: direct), log lines after the first
            (DIRECT_MAX, [], "1.46", []),
            (DIRECT_MAX + 1, [CHUNK_SIZE, 614401], "1.46", ["    分片 1/2  50%", "    分片 2/2  100%"]),
            (3 * CHUNK_SIZE, [CHUNK_SIZE] * 3, "2.64",
             ["    分片 1/3  33%", "    分片 2/3  66%", "    分片 3/3  100%"]),
        ]
        name = os.path.basename(self.manifest_path())
        for size, chunks, mb, progress in cases:
            with self.subTest(size=size):
                self.server.requests.clear()
                status, out, manifest = self.upload(size)
                self.assertEqual(status, 0)
                section = self.upload_section(out)
                self.assertEqual(section[1:-1], ["  上传 %s（%s MB）…" % (name, mb)] + progress)
                self.assertTrue(section[-1].startswith("  上传成功："), section)
                # The chunks share one line on the screen, each written over the one before.
                if progress:
                    self.assertIn("".join("\r" + line.ljust(len(progress[0])) for line in progress),
                                  out)
                self.assertEqual(self.server.uploads[name], manifest)
                if not chunks:
                    self.assertEqual([r.path for r in self.server.requests], ["/api/upload.php"])
                    continue
                requests = self.chunk_requests()
                self.assertEqual([r.action for r in requests],
                                 ["init"] + ["chunk"] * len(chunks) + ["finish"])
                uid = requests[0].field("upload")
                self.assertTrue(is_uuid4_hex(uid))
                total = str(len(chunks))
                self.assertEqual(requests[0].fields, [("action", "init"), ("token", TOKEN), ("upload", uid),
                                                      ("name", name), ("total", total), ("size", str(size))])
                for i, (request, length) in enumerate(zip(requests[1:-1], chunks)):
                    self.assertEqual(request.fields, [("action", "chunk"), ("token", TOKEN), ("upload", uid),
                                                      ("index", str(i)), ("total", total)])
                    self.assertEqual(len(request.files[0][2]), length)
                self.assertEqual(requests[-1].fields, [("action", "finish"), ("token", TOKEN),
                                                       ("upload", uid), ("total", total), ("name", name)])
                self.assertEqual(len({r.boundary for r in requests}), len(requests))

    def test_chunk_retries_then_succeeds(self):
        self.server.fail({"status": 500, "body": html_page(300)}, action="chunk", index="0")
        self.server.fail({"status": 200, "ctype": "application/json",
                          "body": "{\"ok\":false,\"msg\":\"磁盘满\"}".encode()}, action="chunk", index="0")
        status, out, manifest = self.upload(DIRECT_MAX + 1)
        self.assertEqual(status, 0)
        html = html_page(300).decode("utf-8", "ignore")[:200]
        self.assertEqual(self.upload_section(out)[2:5], [
            "    第 1/2 片失败（HTTP 500：%s），重试 1/3" % html,
            "    第 1/2 片失败（磁盘满），重试 2/3",
            "    分片 1/2  50%",
        ])
        self.assertEqual([r.action for r in self.chunk_requests()],
                         ["init", "chunk", "chunk", "chunk", "chunk", "finish"])
        boundaries = [r.boundary for r in self.chunk_requests()]
        self.assertEqual(len(set(boundaries)), len(boundaries))
        self.assertEqual(self.server.uploads[os.path.basename(self.manifest_path())], manifest)

    def test_chunk_failing_three_times_aborts(self):
        self.server.fail({"drop": True}, action="chunk", index="1")
        self.server.fail({"status": 200, "body": b"x@@KQJSON@@{}@@KQJSON@@{}"}, action="chunk", index="1")
        self.server.fail({"status": 403, "ctype": "application/json",
                          "body": "{\"ok\":false,\"msg\":\"配额用完\"}".encode()}, action="chunk", index="1")
        status, out, _ = self.upload(DIRECT_MAX + 1)
        self.assertEqual(status, 0)
        section = self.upload_section(out)
        self.assertEqual(section[2], "    分片 1/2  50%")
        self.assertTrue(section[3].startswith("    第 2/2 片失败（连不上服务器（"), section[3])
        self.assertTrue(section[3].endswith("），重试 1/3"), section[3])
        self.assertEqual(section[4:], [
            "    第 2/2 片失败（服务器返回的不是数据：{}@@KQJSON@@{}），重试 2/3",
            "    第 2/2 片失败（配额用完），重试 3/3",
            "  上传失败：配额用完",
        ])
        self.assertIn(FAILED_UPLOAD_HINT, out)
        requests = self.chunk_requests()
        self.assertEqual([r.action for r in requests], ["init", "chunk", "chunk", "chunk", "chunk", "abort"])
        uid = requests[0].field("upload")
        self.assertEqual(requests[-1].fields, [("action", "abort"), ("token", TOKEN), ("upload", uid)])
        self.assertEqual(self.server.aborted, [uid])

    def test_init_and_finish_failures_are_returned_without_abort(self):
        cases = [
            ("init", {"status": 200, "body": b"{\"ok\":0,\"msg\":\"\xe5\x90\x8d\xe5\xad\x97\xe4\xb8\x8d\xe5\xaf\xb9\"}"},
             "名字不对", ["init"]),
            ("finish", {"status": 500, "body": b"<h1>Fatal</h1>"}, "HTTP 500：<h1>Fatal</h1>",
             ["init", "chunk", "chunk", "finish"]),
        ]
        for action, fault, msg, actions in cases:
            with self.subTest(action=action):
                self.server.requests.clear()
                self.server.fail(fault, action=action)
                status, out, _ = self.upload(DIRECT_MAX + 1)
                self.assertEqual(status, 0)
                self.assertEqual(self.upload_section(out)[-1], "  上传失败：" + msg)
                self.assertEqual([r.action for r in self.chunk_requests()], actions)
                self.assertEqual(self.server.aborted, [])

    def test_direct_reply_readings(self):
        cases = [
            ({"status": 403, "ctype": "application/json", "body": "{\"ok\":false,\"msg\":\"密钥不对\"}".encode()},
             "  上传失败：密钥不对"),
            ({"status": 500, "body": html_page(400)},
             "  上传失败：HTTP 500：" + html_page(400).decode("utf-8", "ignore")[:200]),
            ({"status": 502, "body": b"@@KQJSON@@{\"ok\":true}"}, "  上传失败：HTTP 502：@@KQJSON@@{\"ok\":true}"),
            ({"status": 200, "body": b"a@@KQJSON@@{\"ok\":1}@@KQJSON@@"},
             "  上传失败：服务器返回的不是数据：{\"ok\":1}@@KQJSON@@"),
            ({"status": 200, "body": b"{\"ok\":false,\"code\":7}"}, "  上传失败：{\"ok\":false,\"code\":7}"),
            ({"status": 200, "body": b"warn@@KQJSON@@{\"ok\":true,\"result\":{\"rows\":\"3\xff\",\"sec\":1.5}}"},
             "  上传成功：3 条，库里共 ? 条，耗时 T 秒"),
        ]
        for fault, expected in cases:
            with self.subTest(expected=expected):
                self.server.fail(fault, path="/api/upload.php")
                status, out, _ = self.upload()
                self.assertEqual(status, 0)
                self.assertEqual(self.upload_section(out)[-1], expected)
                self.assertEqual(expected.startswith("  上传成功"), FAILED_UPLOAD_HINT not in out)
                self.assertNotIn(NO_UPLOAD_HINT, out)

    def test_unreachable_server_is_reported_and_the_run_goes_on(self):
        cases = [
            ("dropped", "连接中途断开（Empty reply from server）"),
            ("cut short", "连接中途断开（"),
            ("refused", "该地址上没有服务器应答（"),
            ("unknown name", "找不到服务器地址（Could not resolve host: nohost.invalid）"),
        ]
        for name, start in cases:
            with self.subTest(name):
                if name == "dropped":
                    self.server.fail({"drop": True}, path="/api/upload.php")
                elif name == "cut short":
                    self.server.fail({"status": 200, "body": b"{\"ok\":true", "missing": 50},
                                     path="/api/upload.php")
                elif name == "refused":
                    self.configure("http://127.0.0.1:%d" % closed_port())
                else:
                    self.configure("http://nohost.invalid")
                status, out, _ = self.upload()
                self.assertEqual(status, 0)
                line = self.upload_section(out)[-1]
                self.assertTrue(line.startswith("  上传失败：连不上服务器（" + start), line)
                self.assertTrue(line.endswith("））"), line)
                self.assertIn(FAILED_UPLOAD_HINT, out)

    def test_hostile_replies_are_bounded_and_shown_safely(self):
        cases = [
            ({"body": DEEP}, "  上传失败：服务器返回的数据嵌套太深（超过 64 层）"),
            ({"status": 500, "body": DEEP}, "  上传失败：HTTP 500：" + "[" * 200),
            ({"body": Stream(1 << 30)}, "  上传失败：连不上服务器（%s）" % TOO_LARGE),
            (json_fault({"ok": False, "msg": FORGED}, status=403), "  上传失败：" + FORGED_SHOWN),
            (json_fault({"ok": True, "result": {"rows": "1\r\n  上传成功：999", "total": "\x1b[2J",
                                                "sec": "\u0085" + "秒" * 400}}),
             "  上传成功：1    上传成功：999 条，库里共  [2J 条，耗时 T 秒"),
        ]
        for fault, expected in cases:
            with self.subTest(expected=expected[:40]):
                self.server.fail(fault, path="/api/upload.php")
                status, out, _ = self.upload()
                self.assertEqual(status, 0)
                section = self.upload_section(out)
                self.assertEqual(section[-1], expected)
                for control in RAW_CONTROLS:  # the scan's progress line writes CR of its own
                    self.assertNotIn(control, "\n".join(section))

    def test_retry_line_shows_server_text_safely(self):
        self.server.fail(json_fault({"ok": False, "msg": "磁盘满\r\n    分片 1/2  50%"}),
                         action="chunk", index="0")
        status, out, _ = self.upload(DIRECT_MAX + 1)
        self.assertEqual(status, 0)
        self.assertEqual(self.upload_section(out)[2:4], [
            "    第 1/2 片失败（磁盘满      分片 1/2  50%），重试 1/3",
            "    分片 1/2  50%",
        ])

    def test_set_server_and_token_then_upload_in_one_run(self):
        os.remove(self.app_file("set.ini"))
        self.write(self.path("docs", "a.zip"), "abc")
        status, out = self.run_app("--set-server", self.server.base + "//", "--set-token", TOKEN,
                                   "--upload", "--no-html", self.path("docs"))
        self.assertEqual(status, 0)
        self.assertIn(self.banner() + "  已保存到 set.ini：%s\n" % self.server.base, out)
        self.assertIn("\n  上传成功：", out)
        self.assertEqual(self.server.requests_to("/api/upload.php")[0].fields, [("token", TOKEN)])

    def test_an_address_without_scheme_is_taken_as_http(self):
        self.configure("127.0.0.1:%d/" % self.server.httpd.server_address[1])
        status, out, _ = self.upload()
        self.assertEqual(status, 0)
        self.assertIn("\n  上传成功：", out)
        self.assertEqual(len(self.server.requests_to("/api/upload.php")), 1)
        status, out = self.run_app("--test")
        self.assertIn("  连接成功", out)
        # Saved with its scheme.
        status, out = self.run_app("--set-server", "127.0.0.1:1/so/")
        self.assertIn("  已保存到 set.ini：http://127.0.0.1:1/so\n", out)

    def test_ctrl_c_while_waiting_for_the_server_cancels(self):
        self.write(self.path("docs", "a.zip"), "abc")
        release = threading.Event()
        self.addCleanup(release.set)
        self.server.fail({"hold": release}, path="/api/upload.php")
        r = self.interrupt_at(["--upload", "--no-html", self.path("docs")], "  上传 manifest-")
        self.assertEqual(r.status, 1)
        self.assertTrue(r.out.endswith("\n\n  已取消。\n"), r.out)
        self.assertNotIn("上传失败", r.out)
        self.assertNotIn("Q7x9", r.out + r.err)

    def test_marker_reply_prefix_on_every_success(self):
        self.server.reply_prefix = b"Deprecated: x in y.php\n@@KQJSON@@"
        status, out, manifest = self.upload(DIRECT_MAX + 1)
        self.assertEqual(status, 0)
        self.assertTrue(self.upload_section(out)[-1].startswith("  上传成功："))


if __name__ == "__main__":
    unittest.main()
