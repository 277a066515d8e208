"""The Windows builds of the server and the client, both under wine, on 127.0.0.1: the
connection test and a direct and a chunked upload, stored byte for byte; idle connections that
time out while the server goes on."""
import os
import re
import shutil
import subprocess
import unittest

from harness import BINARY
from netserver_harness import NetServerTestCase, ServerProcess, TOKEN, clean_env
from test_cli_server import DIRECT_MAX
from test_netserver_cli_hostile import time_out_a_round

ANSI = re.compile("\x1b\\[[0-9;]*m")
# Counts have their digits grouped by three ("12,345").
UPLOAD_OK = re.compile(r"  上传成功：([\d,]+) 条，库里共 ([\d,]+) 条，耗时 [0-9.]+ 秒")


class WineServerTestCase(NetServerTestCase):
    """The Windows server under wine, started."""

    def setUp(self):
        if not shutil.which("wine"):
            self.skipTest("wine is not installed")
        super().setUp()
        self.server = ServerProcess(self.srv_dir, command_prefix=["wine"])
        self.addCleanup(self.server.stop)
        self.server.start()


class WineNetServer(WineServerTestCase):
    def setUp(self):
        super().setUp()
        self.configure()

    def run_wine(self, *args):
        env = clean_env()
        env["WINEDEBUG"] = "-all"
        proc = subprocess.run(["wine", self.exe, *args], input=b"", cwd=self.dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        out = ANSI.sub("", proc.stdout.decode("utf-8").replace("\r\n", "\n"))
        return proc.returncode, out

    def wine_path(self, *parts):
        return "Z:" + self.path(*parts).replace("/", "\\")

    def test_connection_test_and_uploads(self):
        status, out = self.run_wine("--test")
        self.assertEqual(status, 0, out)
        self.assertIn("  连接成功，服务器上已有 0 台电脑的数据\n", out)

        # A few files go direct; enough of them to pass the direct limit go in chunks.
        folder = self.path("docs")
        os.makedirs(folder)
        for k in range(3):
            open(os.path.join(folder, "f%d.zip" % k), "wb").close()
        for round_number, count in enumerate((3, 12000)):
            for k in range(3, count):
                open(os.path.join(folder, "f%05d_%s.zip" % (k, "x" * 120)), "wb").close()
            status, out = self.run_wine("--upload", "--no-html", self.wine_path("docs"))
            self.assertEqual(status, 0, out)
            self.assertRegex(out, UPLOAD_OK)
            manifests = self.app_file("manifests")
            [name] = os.listdir(manifests)
            sent = self.read(os.path.join(manifests, name))
            self.assertEqual(len(sent) > DIRECT_MAX, round_number == 1)
            self.assertEqual(list(self.stored_manifests().values()), [sent])
        log = self.server.output()
        self.assertIn("POST /so/api/upload.php 200", log)
        self.assertIn("POST /so/api/chunk.php 200", log)
        status, out = self.run_wine("--test")
        self.assertIn("  连接成功，服务器上已有 1 台电脑的数据\n", out)
        self.assertIn("：12,000 个文件\n", out)


class WineIdleConnections(WineServerTestCase):
    server_settings = {"timeout": 5, "limits": {"header_timeout": 2}}

    def test_idle_and_kept_alive_connections_time_out_and_the_server_goes_on(self):
        for round_number in range(2):
            with self.subTest(round=round_number):
                time_out_a_round(self, ["127.0.0.%d" % (2 + k) for k in range(4)], 30, 10)
                status, _, _ = self.http("GET", "/so/api/machines.php?token=wrong")
                self.assertEqual(status, 403)


if __name__ == "__main__":
    unittest.main()
