"""The Windows build under wine (WinHTTP) against the same fake server on 127.0.0.1."""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from harness import AppTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from fake_server import CHUNK_SIZE, Stream, start_for, closed_port  # noqa: E402

TOKEN = "密钥 Q7x9+/~._-z"
TOKEN_IN_QUERY = "%E5%AF%86%E9%92%A5+Q7x9%2B%2F~._-z"
ANSI = re.compile("\x1b\\[[0-9;]*m")


class WineServer(AppTestCase):
    tls = False

    def setUp(self):
        super().setUp()
        if not shutil.which("wine"):
            self.skipTest("wine is not installed")
        self.server = start_for(self, TOKEN, self.tls)
        self.configure(self.server.base + "/")

    def configure(self, server):
        self.write(self.app_file("set.ini"), "[cloud]\nserver = %s\ntoken = %s\n" % (server, TOKEN))

    def run_wine(self, *args):
        """Returns (status, output with CR LF as LF, output without colour codes)."""
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env["WINEDEBUG"] = "-all"
        proc = subprocess.run(["wine", self.exe, *args], input=b"", cwd=self.dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        out = proc.stdout.decode("utf-8").replace("\r\n", "\n")
        for secret in ("Q7x9", TOKEN_IN_QUERY):
            self.assertNotIn(secret, out + proc.stderr.decode("utf-8", "replace"))
        self.assertEqual(self.server.violations, [])
        return proc.returncode, out, ANSI.sub("", out)

    def wine_path(self, *parts):
        return "Z:" + self.path(*parts).replace("/", "\\")

    def manifest_bytes(self):
        folder = self.app_file("manifests")
        [name] = [f for f in os.listdir(folder) if f.startswith("manifest-")]
        return name, self.read(os.path.join(folder, name))


class WineConnectionTest(WineServer):
    def test_success_lists_machines(self):
        self.server.machines = [{"name": "教务处", "file_count": 12}, {"name": "财务"}]
        status, out, _ = self.run_wine("--test")
        self.assertEqual(status, 0)
        # Output to a pipe goes without colour codes.
        self.assertIn("\n\n  连接成功，服务器上已有 2 台电脑的数据\n"
                      "    · 教务处：12 个文件\n"
                      "    · 财务：? 个文件\n", out)
        [request] = self.server.requests
        self.assertEqual(request.query, "token=" + TOKEN_IN_QUERY)
        self.assertIsNone(request.header("User-Agent"))

    def test_failures(self):
        cases = [
            ("error status", "  连接失败：连不上：服务器回答 500（服务器出错了，请稍后再试）\n"),
            ("not data", "  连接失败：返回的不是数据：<p>维护中</p>\n"),
            ("dropped", "  连接失败：连不上：连接中途断开（WinHttp"),
            ("cut short", "  连接失败：连不上：连接中途断开（收到 22 字节，声明 72 字节）\n"),
            ("refused", "  连接失败：连不上：该地址上没有服务器应答（WinHttp"),
            ("unknown name", "  连接失败：连不上：找不到服务器地址（WinHttp"),
        ]
        for name, expected in cases:
            with self.subTest(name):
                if name == "error status":
                    self.server.fail({"status": 500, "body": b"{\"ok\":true}"}, path="/api/machines.php")
                elif name == "not data":
                    self.server.fail({"status": 200, "body": "<p>维护中</p>".encode()},
                                     path="/api/machines.php")
                elif name == "dropped":
                    self.server.fail({"drop": True}, path="/api/machines.php")
                elif name == "cut short":
                    # Valid JSON so far: only the announced length tells it is not all.
                    self.server.fail({"status": 200, "body": b"{\"ok\":1,\"machines\":[]}",
                                      "missing": 50}, path="/api/machines.php")
                elif name == "refused":
                    self.configure("http://127.0.0.1:%d" % closed_port())
                else:
                    self.configure("http://nohost.invalid")
                status, _, plain = self.run_wine("--test")
                self.assertEqual(status, 0)
                self.assertIn("\n\n" + expected, plain)

    def test_hostile_replies(self):
        forged = "\x1b]0;pwned\x07\x1b[2J\r\n  上传成功：1 条"
        cases = [
            # A Windows thread's stack is smaller still than Linux's.
            ({"body": b"[" * 1000000 + b"]" * 1000000}, "  连接失败：返回的数据嵌套太深（超过 64 层）\n"),
            ({"body": Stream(1 << 30)}, "  连接失败：连不上：服务器的回复超过 8 MB，已停止接收\n"),
            ({"ctype": "application/json",
              "body": json.dumps({"ok": False, "msg": forged}, ensure_ascii=False).encode()},
             "  连接失败： ]0;pwned  [2J    上传成功：1 条\n"),
        ]
        for fault, expected in cases:
            with self.subTest(expected=expected[:30]):
                self.server.streamed.clear()
                self.server.fail(fault, path="/api/machines.php")
                status, _, plain = self.run_wine("--test")
                self.assertEqual(status, 0)
                self.assertIn("\n\n" + expected, plain)
                for control in ("\x1b", "\x07", "\r"):
                    self.assertNotIn(control, plain)
                if isinstance(fault["body"], Stream):
                    self.assertTrue(self.server.settle(lambda: len(self.server.streamed) == 1))
                    self.assertLess(self.server.streamed[0], 64 << 20)


class WineSelfSigned(WineServer):
    tls = True

    def test_untrusted_certificate_is_refused(self):
        status, _, plain = self.run_wine("--test")
        self.assertEqual(status, 0)
        # Windows names the certificate (12175 and kin); wine's WinHTTP reports only a failed
        # secure channel (12157). Either way the user reads a plain explanation first.
        self.assertRegex(plain, "\n\n  连接失败：连不上：(服务器证书未通过验证|无法建立安全连接)（WinHttp")
        # TLS itself works under wine: the handshake completes, then WinHTTP drops the
        # connection on checking the certificate, before sending any request.
        self.assertTrue(self.server.settle(lambda: self.server.connections >= 1))
        self.assertEqual(self.server.requests, [])


class WineUpload(WineServer):
    def test_direct_upload_sends_the_manifest_unchanged(self):
        self.write(self.path("docs", "计划.zip"), "abc")
        status, _, plain = self.run_wine("--upload", "--no-html", self.wine_path("docs"))
        self.assertEqual(status, 0)
        name, manifest = self.manifest_bytes()
        self.assertRegex(plain, "\n  上传 %s（0.00 MB）…\n  上传成功：1 条，库里共 1,001 条，耗时 \\d+\\.\\d 秒\n"
                         % re.escape(name))
        [request] = self.server.requests
        self.assertEqual((request.path, request.fields), ("/api/upload.php", [("token", TOKEN)]))
        self.assertEqual(self.server.uploads[name], manifest)

    def test_direct_upload_error_reply(self):
        self.write(self.path("docs", "a.zip"), "abc")
        self.server.fail({"status": 403, "ctype": "application/json",
                          "body": "{\"ok\":false,\"msg\":\"密钥不对\"}".encode()}, path="/api/upload.php")
        status, _, plain = self.run_wine("--upload", "--no-html", self.wine_path("docs"))
        self.assertEqual(status, 0)
        self.assertIn("\n  上传失败：密钥不对\n", plain)

    def test_chunked_upload_with_a_retry(self):
        for i in range(5000):
            self.write(self.path("docs", "f%05d_%s.zip" % (i, "x" * 100)), "abcde")
        self.server.fail({"drop": True}, action="chunk", index="1")
        status, _, plain = self.run_wine("--upload", "--no-html", self.wine_path("docs"))
        self.assertEqual(status, 0)
        name, manifest = self.manifest_bytes()
        total = -(-len(manifest) // CHUNK_SIZE)
        self.assertGreater(len(manifest), 1536000)
        # The line of the chunks sent is wiped before the retry's message and written again after.
        self.assertIn("\r    第 2/%d 片失败（连不上服务器（" % total, plain)
        self.assertIn("），重试 1/3\n\r    分片 2/%d  " % total, plain)
        self.assertIn("\r  上传成功：", plain)
        actions = [r.action for r in self.server.requests]
        self.assertEqual(actions, ["init"] + ["chunk"] * (total + 1) + ["finish"])
        self.assertEqual(self.server.uploads[name], manifest)


if __name__ == "__main__":
    unittest.main()
